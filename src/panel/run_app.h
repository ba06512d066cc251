#pragma once
// The app: the control panel and the agent in one process, one panel per user.
#include <chrono>
#include <functional>
#include "common/stop.h"
#include <string>

#include "agent/agent_hooks.h"
#include "common/result.h"
#include "panel/handler.h"

namespace hv {

// Time, tasks and the outside world of runApp. The defaults are the real ones.
struct AppHooks {
  std::function<void(const std::string&)> openBrowser;   // empty: openBrowser (filtered)
  std::function<void(std::chrono::milliseconds)> sleep;  // empty: really sleep
  // Runs the agent and the browser opening beside the server. Empty: detached threads.
  std::function<void(std::function<void()>)> spawn;
  AgentHooks agent;
  PanelHooks panel;
  // Ends serving (once the server has started); runApp then returns success.
  StopToken stop;
};

// Brings up the running panel in the browser (unless background) and returns at once, or
// starts the panel and the agent and serves until serving fails.
Status runApp(bool background, const AppHooks& hooks = {});

// http://127.0.0.1:PORT/?k=KEY
std::string panelAddress(int64_t port, const std::string& key);

}  // namespace hv
