#pragma once
// A worker on a real temporary project, connected to the in-process reference service,
// so that every event is checked as the bytes the service received.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/json.h"
#include "jobs/apply_job.h"
#include "jobs/task_jobs.h"
#include "jobs/task_state.h"
#include "jobs/worker.h"
#include "platform/system.h"
#include "ref_service.h"
#include "service/api.h"
#include "support/temp_dir.h"

namespace hv::test {

class JobHarness : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(svc.start());
    Transport transport;
    transport.sleep = [](std::chrono::milliseconds) {};
    API api = NewAPI(svc.url(), svc.addDevice("test-pc"), "", transport);
    Config cfg;
    cfg.Folders = {pathText(project.path())};
    worker = std::make_unique<Worker>(cfg, api, [this](std::string_view line) {
      std::lock_guard lock(logMu);
      logLines.emplace_back(line);
    });
  }

  Worker& w() { return *worker; }
  std::string folder() const { return pathText(project.path()); }
  bool onWindows() const { return std::string(platform::osName()) == "windows"; }

  void setWall(const std::function<void(WallSettings&)>& change) {
    std::lock_guard lock(w().mu);
    change(w().ws);
  }

  Job job(const std::string& kind, const json::Json& payload, int64_t task = 1) {
    Job j;
    j.ID = nextJob++;
    j.TaskID = task;
    j.Kind = kind;
    j.Payload = payload.is_null() ? "" : json::compact(payload);
    return j;
  }

  Status run(const Job& j) {
    if (j.Kind == "context") return doContext(w(), j);
    if (j.Kind == "execute") return doExecute(w(), j);
    if (j.Kind == "read") return doRead(w(), j);
    if (j.Kind == "apply") return doApply(w(), j);
    if (j.Kind == "undo") return doUndo(w(), j);
    return fail("no such job in this harness: " + j.Kind);
  }
  Status run(const std::string& kind, const json::Json& payload, int64_t task = 1) {
    lastJob = job(kind, payload, task);
    return run(lastJob);
  }

  // The events the service received for a job, as the request bodies it was sent.
  std::vector<std::string> bodies(int64_t jobID) const {
    std::vector<std::string> out;
    for (const auto& r : svc.requests("/v1/agent/event")) {
      auto v = r.json();
      if (v.is_object() && v.value("job_id", int64_t{-1}) == jobID) out.push_back(r.body);
    }
    return out;
  }
  std::vector<std::string> bodies() const { return bodies(lastJob.ID); }
  // The body the service received for an event with this data, for comparing bytes.
  std::string body(const std::string& kind, const std::string& dataText, int64_t jobID = 0) const {
    return "{\"data\":" + dataText + ",\"job_id\":" + std::to_string(jobID ? jobID : lastJob.ID) + ",\"kind\":\"" +
           kind + "\"}";
  }
  // The data of the only event of the last job, parsed.
  json::Json onlyData() const {
    auto b = bodies();
    EXPECT_EQ(b.size(), 1u);
    if (b.empty()) return nullptr;
    return json::Json::parse(b.back())["data"];
  }

  std::vector<std::string> logs() {
    std::lock_guard lock(logMu);
    return logLines;
  }

  taskState state(int64_t task = 1) {
    auto s = loadState(task);
    EXPECT_TRUE(s) << (s ? "" : s.error().message());
    return s ? *s : taskState{};
  }

  AppDirSandbox app;
  TempDir project;
  ref::RefService svc;
  std::unique_ptr<Worker> worker;
  Job lastJob;
  int64_t nextJob = 100;
  std::mutex logMu;
  std::vector<std::string> logLines;
};

// Error text of a Status, "" when it succeeded.
inline std::string errorText(const Status& s) { return s ? "" : s.error().message(); }

}  // namespace hv::test
