#include <mutex>
#include <system_error>

#include "platform/sandbox.h"

namespace hv::platform {

namespace {

std::mutex simulatedMu;
std::optional<SandboxSupport> simulatedSupport;

}  // namespace

SandboxSupport sandboxSupport() {
  std::lock_guard lock(simulatedMu);
  if (simulatedSupport) return *simulatedSupport;
  return {0, "there is none on Windows yet"};
}

void simulateSandboxSupport(std::optional<SandboxSupport> simulated) {
  std::lock_guard lock(simulatedMu);
  simulatedSupport = std::move(simulated);
}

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
