/*
 * Runs one command as a child process under a deadline and turns the outcome into a CmdResult.
 * runCmd rejects empty words and an earlier cancel, then finds the program. It builds the launch
 * spec with the cleaned environment and a sandbox where supported, and starts the child. While it
 * waits, a cancel registration can kill the child.
 */
#include "jobs/command_runner.h"

#include <atomic>

#include "jobs/clean_env.h"
#include "jobs/command_sandbox.h"
#include "jobs/duration_text.h"
#include "jobs/limited_buffer.h"
#include "platform/process.h"

namespace hv {

namespace {

using Clock = platform::ChildProcess::Clock;

// Clamps instead of overflowing: a limit longer than the time left until the clock's maximum gives
// a deadline that never passes.
Clock::time_point deadlineAfter(std::chrono::nanoseconds limit) {
  auto now = Clock::now();
  if (limit > std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::time_point::max() - now)) {
    return Clock::time_point::max();
  }
  return now + std::chrono::duration_cast<Clock::duration>(limit);
}

}  // namespace

CmdResult runCmd(Cancellation& ctx, const fs::path& dir, const std::vector<std::string>& words,
                 std::chrono::nanoseconds limit) {
  CmdResult r;
  if (words.empty()) {
    r.err = fail("no program given");
    return r;
  }
  // A cancel that came first wins over a missing program: nothing was to run anyway.
  if (ctx.cancelled()) {
    r.err = fail("cancelled");
    return r;
  }
  auto program = platform::findProgram(words[0], dir);
  if (!program) {
    r.code = -1;
    r.output = words[0] + " is not installed or not on PATH";
    r.err = std::unexpected(program.error());
    return r;
  }

  platform::ProcessSpec launch{*program, words[0], {words.begin() + 1, words.end()}, dir, cleanEnv(), {}};
  // The sandbox is built from the same environment the child receives, so its HOME, TMPDIR and
  // PATH match.
  if (platform::sandboxSupport().abi > 0) launch.sandbox = commandSandbox(dir, launch.env);
  auto deadline = deadlineAfter(limit);
  auto child = platform::ChildProcess::start(launch);
  if (!child) {
    r.err = std::unexpected(child.error());
    return r;
  }

  limitedBuffer out(kCommandOutputCap);
  auto sink = [&out](std::string_view data) { out.write(data); };
  std::atomic<bool> cancelled{false};
  {
    // Scoped to this block: dropping the registration waits for a running reaction, which uses
    // child and cancelled, before the results are read.
    auto reg = ctx.onCancel([&] {
      cancelled = true;
      (*child)->kill();
    });
    // A false wait means the deadline passed; after the kill, an unbounded wait collects the
    // remaining output.
    if (!(*child)->wait(deadline, sink)) {
      r.timedOut = true;
      (*child)->kill();
      (*child)->wait(Clock::time_point::max(), sink);
    }
  }
  r.code = (*child)->exitStatus();
  r.output = out.take();
  if (r.timedOut) {
    std::string limitText = durationText(limit);
    r.output += "\n(stopped: took longer than " + limitText + ")";
    r.err = fail("took longer than " + limitText);
  } else if (r.code != 0) {
    // A time-out takes precedence over a cancel, and a cancelled program that still exits with 0
    // reports success.
    r.err = fail(cancelled ? "cancelled" : "exit status " + std::to_string(r.code));
  }
  return r;
}

}  // namespace hv
