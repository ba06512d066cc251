#pragma once
#include <cstdint>
#include <mutex>

#include "jobs/cancellation.h"
#include "jobs/worker.h"

namespace hv {

// The task's entry in the worker's cancel map for as long as this lives. On every way
// out (return, error, exception) it cancels the task's runs and then removes the entry.
class TaskCancelEntry {
 public:
  TaskCancelEntry(Worker& w, int64_t task, Cancellation& ctx) : w_(w), task_(task), ctx_(ctx) {
    std::lock_guard lock(w_.mu);
    w_.cancel[task_] = [&ctx] { ctx.cancel(); };
  }
  ~TaskCancelEntry() {
    ctx_.cancel();
    std::lock_guard lock(w_.mu);
    w_.cancel.erase(task_);
  }
  TaskCancelEntry(const TaskCancelEntry&) = delete;
  TaskCancelEntry& operator=(const TaskCancelEntry&) = delete;

 private:
  Worker& w_;
  int64_t task_;
  Cancellation& ctx_;
};

}  // namespace hv
