/*
 * Each AgentHooks method uses its hook when one is set, and otherwise uses the real steady clock,
 * a real sleep or a detached thread.
 */
#include "agent/agent_hooks.h"

#include <thread>

namespace hv {

std::chrono::steady_clock::time_point AgentHooks::clockNow() const {
  return now ? now() : std::chrono::steady_clock::now();
}

void AgentHooks::wait(std::chrono::milliseconds d) const {
  if (sleep) return sleep(d);
  std::this_thread::sleep_for(d);
}

void AgentHooks::start(std::function<void()> task) const {
  if (spawn) return spawn(std::move(task));
  std::thread(std::move(task)).detach();
}

}  // namespace hv
