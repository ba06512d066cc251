// The small commands carried out by the entry itself.
#include "app/commands.h"
#include "common/build_info.h"
#include "config/config.h"

namespace hv {

Status cmdFolders(Io io) {
  auto cfg = loadConfig();
  if (!cfg) return std::unexpected(cfg.error());
  for (const auto& folder : cfg->Folders) io.out << folder << "\n";
  return ok();
}

Status cmdPause(bool paused, Io io) {
  auto cfg = loadConfig();
  if (!cfg) return std::unexpected(cfg.error());
  cfg->Paused = paused;
  // The message is printed even when saving fails, and the save's status becomes the command's
  // result.
  Status saved = cfg->Save();
  io.out << "Halvergan is now " << (paused ? "paused" : "running") << " on this computer.\n";
  return saved;
}

Status cmdUnlink(Io io) {
  auto cfg = loadConfig();
  if (!cfg) return std::unexpected(cfg.error());
  // The plain and the encoded token are both cleared, along with the device id and the account,
  // and then saved in one write.
  cfg->Token.clear();
  cfg->TokenEnc.clear();
  cfg->DeviceID = 0;
  cfg->Account.clear();
  // As with pause, the notice is printed whether or not the save succeeded, and the save's status
  // is returned.
  Status saved = cfg->Save();
  io.out << "This computer is no longer linked. Also remove it under Computers at " << build::kDashboardHost << ".\n";
  return saved;
}

Status cmdVersion(Io io) {
  io.out << "Halvergan " << build::kVersion << "\n";
  return ok();
}

}  // namespace hv
