#pragma once
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "common/paths.h"
#include "common/result.h"
#include "jobs/cancellation.h"

namespace hv {

// Time limits of a task's commands and of its test command.
inline constexpr std::chrono::seconds kCommandTimeLimit{600};
inline constexpr std::chrono::seconds kTestTimeLimit{900};

struct CmdResult {
  // The exit status read as an unsigned 32-bit number; -1 when the program was not
  // found; 0 when it could not be started.
  int64_t code = 0;
  // The first 1 MiB of standard output and standard error, interleaved.
  std::string output;
  // Ok when the program ran and exited with 0. Otherwise why not: not found, not
  // startable, a non-zero exit, the time limit (then timedOut is set too) or a cancel.
  Status err;
  bool timedOut = false;
};

// Runs words[0] with the arguments words[1...] in `dir` with the cleaned environment,
// hidden, with no input, inside the kernel sandbox where the system has one
// (jobs/command_sandbox.h). A time-out or a cancel of `ctx` ends the program and every
// process it started. The caller is blocked until the run is over.
CmdResult runCmd(Cancellation& ctx, const fs::path& dir, const std::vector<std::string>& words,
                 std::chrono::nanoseconds limit);

}  // namespace hv
