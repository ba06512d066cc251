#include "config/startup.h"

#include "platform/startup.h"
#include "platform/system.h"

namespace hv {

Status setStartup(bool on) {
  auto exe = platform::executablePath();
  if (!exe) return std::unexpected(exe.error());
  return platform::setSignInEntry(on, *exe, "--background");
}

}  // namespace hv
