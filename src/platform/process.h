#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/paths.h"
#include "common/result.h"
#include "platform/sandbox.h"

namespace hv::platform {

// Finds a program the way the system's shell does. A bare name is looked for in the
// folders of PATH (executable regular files only; on Windows trying the extensions of
// PATHEXT); a name with a path separator (./gradlew) is taken relative to `workDir`,
// trying the same extensions. Empty and relative PATH entries are not searched.
Result<fs::path> findProgram(std::string_view name, const fs::path& workDir);

struct ProcessSpec {
  fs::path program;               // as found by findProgram
  std::string name;               // the name the command gave (the child's first argument)
  std::vector<std::string> args;  // the arguments after the name
  fs::path workDir;
  std::vector<std::string> env;   // "NAME=value"; for a name given more than once the last entry counts
  // The kernel sandbox to start in (platform/sandbox.h). Where the system offers none, or
  // it cannot be set up, the child starts without it.
  std::optional<Sandbox> sandbox;
};

// A running child process, started hidden (no window, no console of its own), with
// standard input from the null device and standard output and standard error going
// into one pipe, so that the two arrive interleaved in the order they were written.
// It runs in a process group (Linux) or job object (Windows) of its own, so that
// kill() ends it together with every process it started.
class ChildProcess {
 public:
  using Clock = std::chrono::steady_clock;
  using Sink = std::function<void(std::string_view)>;

  static Result<std::unique_ptr<ChildProcess>> start(const ProcessSpec& launch);

  // Ends the child and everything it started if it still runs, then releases it.
  virtual ~ChildProcess() = default;

  // Hands the output to `sink` as it arrives, until the child has exited (the output
  // already written by then is handed over too; the run does not wait for processes that
  // the child left behind) or `deadline` passes. True when the child has exited.
  virtual bool wait(Clock::time_point deadline, const Sink& sink) = 0;

  // Ends the child and every process it started. Any thread, any time, any number of times.
  virtual void kill() = 0;

  // After wait() returned true: the exit status as an unsigned 32-bit number. On POSIX
  // systems a child ended by a signal reports 128 plus the signal's number.
  virtual uint32_t exitStatus() const = 0;
};

}  // namespace hv::platform
