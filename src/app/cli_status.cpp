// status and status --json.
#include "app/commands.h"
#include "common/build_info.h"
#include "common/json.h"
#include "config/config.h"
#include "jobs/task_state.h"
#include "panel/panel_info.h"
#include "service/api.h"

namespace hv {

// The stored link details are printed and flushed first, so they show even while the greeting
// below waits on the network.
Status cliStatus(Io io) {
  auto cfg = loadConfig();
  if (!cfg) return std::unexpected(cfg.error());
  std::string token = cfg->GetToken();
  // An empty token means not linked, which is reported with success (exit 0) rather than as an
  // error.
  if (token.empty()) {
    io.out << "Not linked. Run: halvergan link\n";
    return ok();
  }
  io.out << "Linked to " << cfg->Account << " as \"" << cfg->Name << "\"\n"
         << "Server: " << cfg->Server << "\n"
         << "Paused: " << (cfg->Paused ? "true" : "false") << "\n"
         << "Folders:\n";
  for (const auto& folder : cfg->Folders) io.out << "  " << folder << "\n";
  io.out << std::flush;
  // An unreachable service is part of the report, not a failure of the command.
  auto hello = NewAPI(cfg->Server, token, "").Hello(cfg->Folders);
  if (hello) {
    io.out << "Connection: OK. Latest version: " << hello->Latest << "\n";
  } else {
    io.out << "Connection: problem: " << hello.error().message() << "\n";
  }
  return ok();
}

// Reports configuration facts as one JSON line; app_running is true only when the panel info names
// a positive port and portOpen reports that port as open.
Status cliStatusJSON(Io io) {
  auto cfg = loadConfig();
  if (!cfg) return std::unexpected(cfg.error());
  auto panel = readPanelInfo();
  bool appRunning = panel && panel->Port > 0 && portOpen(panel->Port);
  json::Json status = {
      {"account", cfg->Account},
      {"app_running", appRunning},
      // The configuration stores an empty list as null.
      {"folders", cfg->Folders.empty() ? json::Json(nullptr) : json::Json(cfg->Folders)},
      {"linked", !cfg->GetToken().empty()},
      {"name", cfg->Name},
      {"paused", cfg->Paused},
      {"tasks_dir", pathText(tasksDir())},
      {"version", build::kVersion},
  };
  io.out << json::escapeHtml(json::compact(status)) << "\n" << std::flush;
  // A stream in a failed state, such as a closed pipe, becomes an error, so the command exits with
  // 1.
  if (!io.out) return fail("could not write the status");
  return ok();
}

}  // namespace hv
