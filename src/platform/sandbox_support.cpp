/*
 * Answers sandboxSupport from a simulated value when one is set, otherwise from one probe kept for
 * the process.
 */
#include <mutex>

#include "platform/sandbox.h"
#include "platform/sandbox_probe.h"

namespace hv::platform {

namespace {

std::mutex simulatedMu;
std::optional<SandboxSupport> simulatedSupport;

}  // namespace

SandboxSupport sandboxSupport() {
  {
    std::lock_guard lock(simulatedMu);
    if (simulatedSupport) return *simulatedSupport;
  }
  // Probed once, on the first call made without a simulation; later calls reuse it.
  static const SandboxSupport real = probeSandboxSupport();
  return real;
}

void simulateSandboxSupport(std::optional<SandboxSupport> simulated) {
  std::lock_guard lock(simulatedMu);
  simulatedSupport = std::move(simulated);
}

}  // namespace hv::platform
