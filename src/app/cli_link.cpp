/*
 * Links with the origin cli, printing the code and address and opening the browser when link hands
 * them over. It then prints the account and name from cfg.
 */
#include "app/cli_link.h"

#include "app/commands.h"
#include "config/config.h"
#include "platform/system.h"

namespace hv {

Status cliLink(Io io, const LinkOptions& options) {
  auto cfg = loadConfig();
  if (!cfg) return std::unexpected(cfg.error());
  auto show = [&io](const std::string& userCode, const std::string& verifyURL) {
    io.out << "\nTo link this computer, open:\n\n  " << verifyURL << "\n\nand check that it shows this code:  " << userCode
           << "\n\nWaiting...\n"
           << std::flush;
    openBrowser(verifyURL);
  };
  if (auto s = link(*cfg, "cli", show, options); !s) return s;
  io.out << "Linked to " << cfg->Account << " as \"" << cfg->Name << "\".\nNext: halvergan allow "
         << platform::examplePath() << "\n";
  return ok();
}

Status cmdLink(Io io) { return cliLink(io); }

}  // namespace hv
