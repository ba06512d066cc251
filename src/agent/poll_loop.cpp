#include <algorithm>

#include "agent/agent.h"
#include "agent/job_queue.h"
#include "config/config.h"
#include "platform/memory.h"

namespace hv {

namespace {

using namespace std::chrono_literals;

constexpr int kPollWaitSeconds = 25;
constexpr std::chrono::seconds kPollPauseStep = 2s;
constexpr int kPollPauseMaxSteps = 30;  // 2 s x 30 = 60 s
constexpr std::chrono::seconds kRefreshEvery = 300s;

bool isControl(const std::string& kind) {
  return kind == "pause" || kind == "resume" || kind == "cancel" || kind == "settings";
}

void setConnected(AppState* state, bool connected) {
  if (state != nullptr) state->set([connected](AppState& s) { s.Connected = connected; });
}

// Reloads the folder list and applies a new greeting; failures leave things as they are.
void refresh(const API& api, Worker& worker) {
  if (auto cfg = loadConfig()) worker.setFolders(cfg->Folders);
  if (auto hello = api.Hello(worker.folders())) worker.apply(*hello);
}

}  // namespace

Status pollLoop(const API& api, const std::shared_ptr<Worker>& worker, AppState* state, const AgentHooks& hooks) {
  auto queue = std::make_shared<JobQueue>();
  hooks.start([queue, worker] {
    while (auto job = queue->pop()) {
      worker->Handle(*job);
      // The agent spends most of the day waiting: what a job needed is given back.
      if (queue->size() == 0) platform::releaseFreeHeap();
    }
  });

  auto lastRefresh = hooks.clockNow();
  int failures = 0;
  Status result = ok();
  while (!hooks.stop.stop_requested()) {
    if (state != nullptr && state->reconnect()) break;

    auto jobs = api.Next(kPollWaitSeconds);
    if (!jobs) {
      if (jobs.error().is(errNotLinked())) {
        result = fail(jobs.error());
        break;
      }
      setConnected(state, false);
      ++failures;
      hooks.wait(kPollPauseStep * std::min(failures, kPollPauseMaxSteps));
      continue;
    }
    if (failures > 0) setConnected(state, true);

    bool stopped = false;
    for (auto& job : *jobs) {
      if (isControl(job.Kind)) {
        hooks.start([worker, job] { worker->Handle(job); });
      } else if (!queue->push(std::move(job), hooks.stop)) {
        stopped = true;
        break;
      }
    }
    if (stopped) break;

    if (auto now = hooks.clockNow(); now - lastRefresh > kRefreshEvery) {
      lastRefresh = now;
      refresh(api, *worker);
    }
    failures = 0;
  }
  // The consumer finishes the job in hand; the jobs still waiting are dropped unreported.
  queue->stop();
  return result;
}

}  // namespace hv
