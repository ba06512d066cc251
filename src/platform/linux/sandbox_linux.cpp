#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "platform/linux/landlock_linux.h"
#include "platform/sandbox.h"

namespace hv::platform {

namespace {

SandboxSupport probe() {
  int abi = landlock::kernelAbi();
  if (abi > 0) return {std::min(abi, landlock::highestKnownAbi()), ""};
  switch (-abi) {
    case ENOSYS:
      return {0, "this kernel has no Landlock"};
    case EOPNOTSUPP:
      return {0, "Landlock is turned off in this kernel"};
    default:
      return {0, std::string("Landlock cannot be used: ") + std::strerror(-abi)};
  }
}

std::mutex simulatedMu;
std::optional<SandboxSupport> simulatedSupport;

}  // namespace

SandboxSupport sandboxSupport() {
  {
    std::lock_guard lock(simulatedMu);
    if (simulatedSupport) return *simulatedSupport;
  }
  static const SandboxSupport real = probe();
  return real;
}

void simulateSandboxSupport(std::optional<SandboxSupport> simulated) {
  std::lock_guard lock(simulatedMu);
  simulatedSupport = std::move(simulated);
}

SandboxLayout sandboxLayout() {
  return {
      .roots = {"/"},
      .privateTrees = {"/home", "/root", "/run/user", "/tmp", "/var/tmp"},
      .temp = "/tmp",
      .devices = {"/dev/null", "/dev/zero", "/dev/full", "/dev/random", "/dev/urandom", "/dev/shm"},
  };
}

}  // namespace hv::platform
