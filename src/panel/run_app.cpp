#include "panel/run_app.h"

#include <memory>
#include <thread>

#include "agent/agent.h"
#include "log/activity_log.h"
#include "panel/panel_info.h"
#include "panel/server.h"
#include "platform/net.h"
#include "platform/system.h"
#include "service/link.h"

namespace hv {

namespace {

using namespace std::chrono_literals;

// Time for the server to start serving before the browser asks for the page.
constexpr auto kBrowserDelay = 300ms;

}  // namespace

std::string panelAddress(int64_t port, const std::string& key) {
  return "http://127.0.0.1:" + std::to_string(port) + "/?k=" + key;
}

Status runApp(bool background, const AppHooks& hooks) {
  auto open = [openHook = hooks.openBrowser](const std::string& address) {
    if (openHook) return openHook(address);
    openBrowser(address);
  };
  auto spawn = [&hooks](std::function<void()> task) {
    if (hooks.spawn) return hooks.spawn(std::move(task));
    std::thread(std::move(task)).detach();
  };

  // One panel per user: only the port is probed; the process number is not compared.
  if (auto running = readPanelInfo(); running && running->Port > 0 && portOpen(running->Port)) {
    if (!background) open(panelAddress(running->Port, running->Key));
    return ok();
  }

  std::shared_ptr<PanelServer> server = newPanelServer();
  platform::clearSocketError();
  const int port = server->bindLoopback();
  if (port <= 0) {
    const std::string why = platform::lastSocketError();
    return fail("cannot listen on 127.0.0.1" + (why.empty() ? std::string() : ": " + why));
  }
  auto key = randHex(24);
  if (!key) return std::unexpected(key.error());
  // Without the file the panel still runs; later starts just do not find it.
  (void)writePanelInfo({port, *key, platform::processId()});

  auto state = std::make_shared<AppState>();
  spawn([state, agentHooks = hooks.agent] { (void)runAgentForever(state.get(), agentHooks); });

  mountPanel(*server, panelHandler(state, port, *key, hooks.panel));

  if (!background) {
    spawn([open, sleep = hooks.sleep, address = panelAddress(port, *key)] {
      if (sleep) {
        sleep(kBrowserDelay);
      } else {
        std::this_thread::sleep_for(kBrowserDelay);
      }
      open(address);
    });
  }
  logf("control panel on 127.0.0.1:" + std::to_string(port));

  if (server->serveUntil(hooks.stop)) return ok();
  return fail("the control panel stopped serving");
}

}  // namespace hv
