/*
 * Dispatches each job the service sends to the worker. Pause, resume, settings and cancel act at
 * once. Task jobs go through a kind-to-function table unless the worker is paused. A task job's
 * failure, returned or thrown, becomes one error event for that job.
 */
#include <exception>

#include "jobs/task_jobs.h"
#include "jobs/worker.h"

namespace hv {

namespace {

constexpr const char* kPausedMessage = "Halvergan is paused on this computer. Resume it and try again.";
constexpr const char* kCrashPrefix = "The agent hit an unexpected problem: ";

json::OrderedJson message(const std::string& text) {
  json::OrderedJson data = json::OrderedJson::object();
  data["message"] = json::text(text);
  return data;
}

using JobFn = Status (*)(Worker&, const Job&);

JobFn taskJob(const std::string& kind) {
  if (kind == "read") return doRead;
  if (kind == "undo") return doUndo;
  if (kind == "apply") return doApply;
  if (kind == "context") return doContext;
  if (kind == "execute") return doExecute;
  return nullptr;
}

// Reporting can itself throw; the catch keeps a failed report from escaping Handle.
void crashed(Worker& w, const Job& job, const std::string& what) {
  try {
    report(w, job, "error", message(kCrashPrefix + what));
  } catch (...) {
    // Nothing is left to tell the service with.
  }
}

}  // namespace

void report(Worker& w, const Job& job, const std::string& kind, const json::OrderedJson& data) {
  if (auto s = w.api.Event(job.ID, kind, data); !s) w.log("could not send report: " + s.error().message());
}

void Worker::Handle(const Job& job) {
  try {
    if (job.Kind == "pause") return setPaused(true);
    if (job.Kind == "resume") return setPaused(false);
    if (job.Kind == "settings") return refreshSettings();
    if (job.Kind == "cancel") {
      {
        std::lock_guard lock(mu);
        // Only a registered, non-empty callback is called, under the lock; a cancel for a task
        // with no entry still reports cancelled.
        if (auto it = cancel.find(job.TaskID); it != cancel.end() && it->second) it->second();
      }
      return report(*this, job, "cancelled", json::OrderedJson::object());
    }

    // Undo is the one task job that still runs while paused.
    if (job.Kind != "undo" && isPaused()) return report(*this, job, "error", message(kPausedMessage));

    Status result = fail("unknown job " + job.Kind);
    // When runJob is set it runs in place of the table's function; an unknown kind keeps the
    // unknown-job failure.
    if (JobFn fn = taskJob(job.Kind)) result = runJob ? runJob(*this, job) : fn(*this, job);
    if (!result) {
      log("task " + std::to_string(job.TaskID) + ": " + result.error().message());
      report(*this, job, "error", message(result.error().message()));
    }
  } catch (const std::exception& e) {
    crashed(*this, job, e.what());
  } catch (...) {
    crashed(*this, job, "unknown failure");
  }
}

}  // namespace hv
