#pragma once
// Time, threads and transport of the agent. The defaults are the real ones; tests replace
// them so that back-off sequences and refreshes run in milliseconds.
#include <chrono>
#include <functional>
#include <memory>
#include "common/stop.h"

#include "jobs/worker.h"
#include "service/api.h"

namespace hv {

struct AgentHooks {
  std::function<std::chrono::steady_clock::time_point()> now;  // empty: steady_clock
  std::function<void(std::chrono::milliseconds)> sleep;        // empty: really sleep
  // Runs a task beside the caller (the consumer, each control job). Empty: a detached
  // thread, which keeps what it uses alive through shared ownership.
  std::function<void(std::function<void()>)> spawn;
  Transport transport;                                  // of every client the agent makes
  std::function<void(Worker&)> onWorker;                // each new worker, before its greeting
  StopToken stop;                                       // ends the agent at its next turn

  std::chrono::steady_clock::time_point clockNow() const;
  void wait(std::chrono::milliseconds d) const;
  void start(std::function<void()> task) const;
};

}  // namespace hv
