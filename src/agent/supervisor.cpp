/*
 * Runs the agent's outer loop. Each turn reloads the configuration, builds a client and a worker
 * from it, greets the service, and then hands control to pollLoop until it returns. If greeting
 * fails, the loop backs off before retrying, and a finished connection resets that back-off. When
 * the service rejects the token, the token is wiped from config.json; without shared state the
 * loop then ends, and with it the next turn waits as not linked. storeMember edits the file
 * through updateConfig, so changes made by other processes survive.
 */
#include <algorithm>

#include "agent/agent.h"
#include "log/activity_log.h"
#include "config/config.h"
#include "jobs/command_sandbox.h"
#include "jobs/task_state.h"

namespace hv {

namespace {

using namespace std::chrono_literals;

constexpr std::chrono::seconds kNotLinkedPause = 3s;
constexpr std::chrono::seconds kGreetPauseFirst = 2s;
constexpr std::chrono::seconds kGreetPauseMax = 60s;

void setConnected(AppState* state, bool connected) {
  if (state != nullptr) state->set([connected](AppState& s) { s.Connected = connected; });
}

// Changes one member of config.json as it is now, so that changes other processes made
// since this connection loaded it are kept. A failure is ignored.
void storeMember(const std::function<void(Config&)>& change) {
  (void)updateConfig([&](Config& c) {
    change(c);
    return ok();
  });
}

}  // namespace

std::string customProxy(const json::Json& settings) {
  const json::Json* mode = json::member(settings, "proxy_mode");
  const json::Json* url = json::member(settings, "proxy_url");
  // Only a proxy_mode that is the string custom selects a proxy; any other mode, any other type or
  // a missing member gives the environment's proxy.
  if (mode == nullptr || !mode->is_string() || mode->get_ref<const std::string&>() != "custom") return "";
  if (url == nullptr || url->is_null()) return "";
  if (url->is_string()) return url->get<std::string>();
  // A URL that is not a string, such as a number or an object, is passed on as its compact JSON
  // text.
  return json::compact(*url);
}

Status runAgentForever(AppState* state, const AgentHooks& hooks) {
  cleanupOld();
  logf(commandSandboxLine());
  auto greetPause = std::chrono::duration_cast<std::chrono::milliseconds>(kGreetPauseFirst);

  while (!hooks.stop.stop_requested()) {
    auto cfg = loadConfig();
    if (!cfg) return std::unexpected(cfg.error());

    const std::string token = cfg->GetToken();
    if (token.empty()) {
      if (state == nullptr) return fail("this computer is not linked yet. Run: halvergan link");
      setConnected(state, false);
      hooks.wait(kNotLinkedPause);
      continue;
    }

    API api = NewAPI(cfg->Server, token, "", hooks.transport);
    auto worker = std::make_shared<Worker>(*cfg, api, [](std::string_view line) { logf(line); });
    if (hooks.onWorker) hooks.onWorker(*worker);

    auto hello = api.Hello(cfg->Folders);
    if (!hello) {
      if (hello.error().is(errNotLinked())) {
        logf("this computer was removed from the account");
        storeMember([](Config& c) { (void)c.SetToken(""); });
        if (state == nullptr) return fail(errNotLinked());
        continue;
      }
      logf("cannot reach Halvergan, retrying: " + hello.error().message());
      setConnected(state, false);
      hooks.wait(greetPause);
      // The pause doubles with each failure (2 s, 4 s, 8 s, 16 s, 32 s) and then stays capped at
      // 60 s.
      greetPause = std::min<std::chrono::milliseconds>(greetPause * 2, kGreetPauseMax);
      continue;
    }

    worker->apply(*hello);
    // A pause from the service is applied here only when the local configuration is not already
    // paused.
    if (hello->Paused && !cfg->Paused) worker->setPaused(true);

    if (std::string proxy = customProxy(hello->Settings); !proxy.empty()) {
      api = NewAPI(cfg->Server, token, proxy, hooks.transport);
      worker->api = api;  // not shared yet
    }

    if (!hello->Name.empty() && hello->Name != cfg->Name) {
      {
        std::lock_guard lock(worker->mu);
        worker->cfg.Name = hello->Name;
      }
      storeMember([&](Config& c) { c.Name = hello->Name; });
    }

    logf("connected as " + hello->Name);
    if (state != nullptr) {
      state->set([&worker](AppState& s) {
        s.Connected = true;
        s.Worker = worker;
      });
    }

    (void)pollLoop(api, worker, state, hooks);
    // A connection that ended resets the back-off, so the next greeting failure starts again at 2
    // s.
    greetPause = std::chrono::duration_cast<std::chrono::milliseconds>(kGreetPauseFirst);
  }
  return ok();
}

}  // namespace hv
