/*
 * Linux answers to the system queries: fixed names, the build's architecture chosen at compile
 * time, the executable found through /proc/self/exe, the process id and the local time.
 */
#include "platform/system.h"

#include <unistd.h>

namespace hv::platform {

const char* osName() { return "linux"; }
const char* osDisplayName() { return "Linux"; }

const char* archName() {
#if defined(__x86_64__)
  return "amd64";
#elif defined(__aarch64__)
  return "arm64";
#elif defined(__i386__)
  return "386";
#else
  return "unknown";
#endif
}

// Linux file names are case-sensitive.
bool pathsIgnoreCase() { return false; }
const char* examplePath() { return "/path/to/your/project"; }
const char* examplePanelFolder() { return "~/Projects/shop-website"; }

Result<fs::path> executablePath() {
  std::error_code ec;
  // The kernel's link to the running executable's file.
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return fail("cannot find the program's own path: " + ec.message());
  return exe;
}

int64_t processId() { return ::getpid(); }

}  // namespace hv::platform

#include <ctime>

namespace hv::platform {

LocalTime localNow() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  // localtime_r fills tm rather than a shared static buffer, so callers on other threads do not
  // clash.
  localtime_r(&t, &tm);
  // tm_year counts from 1900 and tm_mon from 0, so both are shifted to calendar numbers.
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

}  // namespace hv::platform
