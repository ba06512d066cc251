/*
 * Windows side of the sandbox layer: it reports no sandbox support, resolves real paths, and
 * separates path lists with ';'.
 */
#include <system_error>

#include "platform/sandbox.h"
#include "platform/sandbox_probe.h"

namespace hv::platform {

SandboxSupport probeSandboxSupport() { return {0, "there is none on Windows yet"}; }

fs::path sandboxRealPath(const fs::path& p) {
  std::error_code ec;
  fs::path real = fs::canonical(p, ec);
  return ec ? fs::path() : real;
}

SandboxLayout sandboxLayout() {
  SandboxLayout layout;
  layout.pathListSeparator = ';';
  return layout;
}

}  // namespace hv::platform
