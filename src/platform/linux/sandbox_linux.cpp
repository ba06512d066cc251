/*
 * Linux answers for the sandbox layer: which Landlock ABI the kernel offers, where a path really
 * lies, and the fixed folder layout of a Linux system. probeSandboxSupport caps the kernel's ABI
 * at the highest one known and turns a failure code into a reason, while sandboxRealPath resolves
 * through /proc and falls back to fs::canonical.
 */
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <system_error>
#include <cerrno>
#include <cstring>

#include "platform/linux/landlock_linux.h"
#include "platform/sandbox.h"
#include "platform/sandbox_probe.h"

namespace hv::platform {

SandboxSupport probeSandboxSupport() {
  int abi = landlock::kernelAbi();
  // A kernel ABI of 5 with a highest known of 4 reports 4.
  if (abi > 0) return {std::min(abi, landlock::highestKnownAbi()), ""};
  // A result that is not positive is read as a negated errno.
  switch (-abi) {
    case ENOSYS:
      return {0, "this kernel has no Landlock"};
    case EOPNOTSUPP:
      return {0, "Landlock is turned off in this kernel"};
    default:
      return {0, std::string("Landlock cannot be used: ") + std::strerror(-abi)};
  }
}

fs::path sandboxRealPath(const fs::path& p) {
  if (!p.is_absolute()) return {};
  int fd = ::open(p.c_str(), O_PATH | O_CLOEXEC);
  if (fd < 0) return {};
  // The kernel knows where the opened object lies: one lookup instead of one per element.
  char link[32];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char buf[PATH_MAX + 1];
  // readlink adds no terminator: n bytes are the whole target, and one byte of the buffer stays
  // spare.
  ssize_t n = ::readlink(link, buf, PATH_MAX);
  ::close(fd);
  // Only an absolute target is taken; otherwise, or when /proc cannot be read, fs::canonical
  // resolves the path.
  if (n > 0 && buf[0] == '/') return fs::path(std::string(buf, static_cast<size_t>(n)));
  std::error_code ec;  // no /proc
  fs::path real = fs::canonical(p, ec);
  return ec ? fs::path() : real;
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
