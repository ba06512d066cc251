/*
 * Tests Worker::Handle, which routes a job by its exact kind either to runJob or to control
 * handling, and report, which sends one event to the service. The fixture replaces runJob with a
 * stub that records each kind and fails only apply, so any event seen comes from Handle itself: an
 * error for a failed, unknown, refused or crashing job, cancelled for cancel, and none for a job
 * that succeeds. Pause state, the cancel map guarded by worker.mu and the log sink are shared by
 * the calls within each test.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "jobs/linked_service.h"
#include "jobs/worker.h"

namespace hv {
namespace {

using json::Json;
using namespace std::chrono_literals;

constexpr const char* kPaused = "Halvergan is paused on this computer. Resume it and try again.";

class HandleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(linked.started);
    worker.runJob = [this](Worker&, const Job& job) -> Status {
      ran.push_back(job.Kind);
      if (job.Kind == "apply") return fail("the plan changed");
      return ok();
    };
  }

  // Runs a job through Handle and returns the events the service received for it.
  std::vector<ref::JobEvent> handle(const std::string& kind, int64_t task = 3) {
    // IDs start at 101 and rise with each call, so every call's events can be picked out by job
    // ID.
    Job job{++lastID, task, kind, ""};
    worker.Handle(job);
    return linked.svc.events(job.ID);
  }

  static std::string messageOf(const ref::JobEvent& ev) { return ev.data.value("message", std::string("?")); }

  test::LinkedService linked;
  test::LogLines log;
  Worker worker{linked.linkedConfig(), linked.client(), log.sink()};
  std::vector<std::string> ran;
  int64_t lastID = 100;
};

TEST_F(HandleTest, DispatchesByExactKind) {
  for (const char* kind : {"context", "execute", "read", "undo"}) {
    EXPECT_TRUE(handle(kind).empty()) << kind;  // the job sends its own events
  }
  EXPECT_EQ(ran, (std::vector<std::string>{"context", "execute", "read", "undo"}));

  // The stub fails apply; Handle turns the failure into one error event and a log line that
  // carries the task number.
  auto failed = handle("apply", 9);
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].kind, "error");
  EXPECT_EQ(failed[0].data, (Json{{"message", "the plan changed"}}));

  // Kinds are matched case-sensitively, so Pause is unknown and does not pause the worker.
  for (const char* kind : {"Pause", "CONTEXT", "reboot", ""}) {
    auto ev = handle(kind, 4);
    ASSERT_EQ(ev.size(), 1u) << kind;
    EXPECT_EQ(messageOf(ev[0]), std::string("unknown job ") + kind);
  }
  EXPECT_FALSE(worker.isPaused());
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"task 9: the plan changed", "task 4: unknown job Pause",
                                                   "task 4: unknown job CONTEXT", "task 4: unknown job reboot",
                                                   "task 4: unknown job "}));
}

TEST_F(HandleTest, PausedRefusesAllButUndo) {
  // pause, resume and undo send no event of their own.
  EXPECT_TRUE(handle("pause").empty());
  EXPECT_TRUE(worker.isPaused());
  for (const char* kind : {"context", "apply", "execute", "read", "reboot"}) {
    auto ev = handle(kind);
    ASSERT_EQ(ev.size(), 1u) << kind;
    EXPECT_EQ(ev[0].kind, "error");
    EXPECT_EQ(messageOf(ev[0]), kPaused);
  }
  EXPECT_TRUE(handle("undo").empty());
  EXPECT_EQ(ran, std::vector<std::string>{"undo"});
  EXPECT_EQ(log.lines(), std::vector<std::string>{"paused"});  // refusals are not logged

  EXPECT_TRUE(handle("pause").empty());
  EXPECT_TRUE(handle("resume").empty());
  EXPECT_FALSE(worker.isPaused());
  EXPECT_TRUE(handle("context").empty());
  // After resume, the config read back from disk is no longer paused.
  EXPECT_FALSE(loadConfig()->Paused);
}

TEST_F(HandleTest, CancelStopsTheTaskAndAlwaysAnswers) {
  int stopped = 0;
  {
    std::lock_guard lock(worker.mu);
    // Only task 5 has a stop function; cancel for task 6 still answers cancelled.
    worker.cancel[5] = [&stopped] { ++stopped; };
  }
  for (int64_t task : {5, 6}) {
    auto ev = handle("cancel", task);
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].kind, "cancelled");
    EXPECT_EQ(ev[0].data, Json::object());
  }
  EXPECT_EQ(stopped, 1);

  // Even while paused.
  worker.setPaused(true);
  // Cancel is not refused while paused, and task 5's entry is still there after the first cancel,
  // so it runs again.
  EXPECT_EQ(handle("cancel", 5).at(0).kind, "cancelled");
  EXPECT_EQ(stopped, 2);
}

TEST_F(HandleTest, SettingsJobGreetsAgain) {
  linked.svc.setSettings(Json{{"level", "ask_every"}});
  EXPECT_TRUE(handle("settings").empty());
  // The settings job greets the service once more and takes the level the service now returns.
  EXPECT_EQ(worker.settings().ws.Level, "ask_every");
  EXPECT_EQ(linked.svc.requests("/v1/agent/hello").size(), 1u);
}

TEST_F(HandleTest, CrashBecomesOneErrorEventAndCleanUpRuns) {
  bool cleaned = false;
  struct CleanUp {
    bool& flag;
    ~CleanUp() { flag = true; }
  };
  worker.runJob = [&](Worker&, const Job& job) -> Status {
    CleanUp guard{cleaned};
    // A std::exception gives its what() text; the int thrown for other kinds has no text, so only
    // the message prefix is checked for it.
    if (job.Kind == "read") throw std::runtime_error("index out of range");
    throw 42;
  };
  auto ev = handle("read");
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0].kind, "error");
  EXPECT_EQ(messageOf(ev[0]), "The agent hit an unexpected problem: index out of range");
  // The guard's destructor ran, so the throw unwound the stack inside runJob.
  EXPECT_TRUE(cleaned);

  ev = handle("apply");
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_TRUE(messageOf(ev[0]).starts_with("The agent hit an unexpected problem: ")) << messageOf(ev[0]);
  EXPECT_TRUE(log.lines().empty());  // nothing is logged for a crash

  // A control job that crashes: the cancel entry throws.
  {
    std::lock_guard lock(worker.mu);
    worker.cancel[3] = [] { throw std::logic_error("stop failed"); };
  }
  ev = handle("cancel");
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(messageOf(ev[0]), "The agent hit an unexpected problem: stop failed");

  // The worker takes the next job as usual.
  worker.runJob = [](Worker&, const Job&) -> Status { return ok(); };
  EXPECT_TRUE(handle("read").empty());
}

TEST_F(HandleTest, ReportFailureIsLoggedOnly) {
  // Four 500 replies: the report is tried four times, then dropped with one log line and no
  // exception.
  linked.svc.failNext(ref::Fault::reply(500).on("/v1/agent/event").repeat(4));
  Job job{1, 2, "apply", ""};
  report(worker, job, "applied", Json{{"changed", nullptr}});
  EXPECT_EQ(linked.svc.requests("/v1/agent/event").size(), 4u);
  EXPECT_EQ(log.lines(), std::vector<std::string>{"could not send report: 500 Internal Server Error"});

  // Map data goes out with sorted keys; null data as an empty object.
  report(worker, job, "undone", Json{{"restored", 2}, {"removed", 1}});
  report(worker, job, "cancelled", nullptr);
  auto sent = linked.svc.requests("/v1/agent/event");
  ASSERT_EQ(sent.size(), 6u);
  // sent[4] and sent[5] follow the four failed tries; keys are sorted at both levels.
  EXPECT_EQ(sent[4].body, R"({"data":{"removed":1,"restored":2},"job_id":1,"kind":"undone"})");
  EXPECT_EQ(sent[5].body, R"({"data":{},"job_id":1,"kind":"cancelled"})");
}

}  // namespace
}  // namespace hv
