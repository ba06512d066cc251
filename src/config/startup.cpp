#include "config/startup.h"

#include "platform/console.h"
#include "platform/startup.h"
#include "platform/system.h"

namespace hv {

Status setStartup(bool on) {
  // From the console companion, the GUI program beside it: no console window at sign-in.
  if (auto gui = platform::guiProgramForApp()) return platform::setSignInEntry(on, *gui, "--background");
  auto exe = platform::executablePath();
  if (!exe) return std::unexpected(exe.error());
  return platform::setSignInEntry(on, *exe, "--background");
}

}  // namespace hv
