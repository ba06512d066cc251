// The command runner against a plain spawn of the same command with its output read
// through a pipe: what cleaning the environment, the process group and the output
// limit add to a short command.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "jobs/command_runner.h"
#include "support/bench_row.h"
#include "support/temp_dir.h"

extern char** environ;

namespace hv {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The output of words, or nullopt when the run failed.
std::optional<std::string> plainRun(const std::vector<std::string>& words) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
  std::vector<char*> argv;
  for (const auto& w : words) argv.push_back(const_cast<char*>(w.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  std::string out;
  char buf[4096];
  for (ssize_t n; rc == 0 && (n = ::read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
  ::close(fds[0]);
  int status = 0;
  if (rc != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return out;
}

void BM_RunCmdVsPlainSpawn(benchmark::State& state) {
  test::TempDir dir;
  const std::vector<std::string> words = {"sh", "-c", "echo ready"};
  Clock::duration runner{}, plain{};
  for (auto _ : state) {
    Cancellation ctx;
    auto t0 = Clock::now();
    CmdResult r = runCmd(ctx, dir.path(), words, 60s);
    auto t1 = Clock::now();
    auto p = plainRun(words);
    auto t2 = Clock::now();
    if (!r.err || r.output != "ready\n") return state.SkipWithError("runCmd failed");
    if (!p || *p != "ready\n") return state.SkipWithError("the plain run failed");
    runner += t1 - t0;
    plain += t2 - t1;
  }
  const double n = static_cast<double>(state.iterations());
  test::tableRow(state, "runCmd sh -c 'echo ready' vs plain spawn, ms",
                 std::chrono::duration<double, std::milli>(runner).count() / n,
                 std::chrono::duration<double, std::milli>(plain).count() / n, 1.5);
}
BENCHMARK(BM_RunCmdVsPlainSpawn)->Unit(benchmark::kMillisecond)->MinTime(2);

}  // namespace
}  // namespace hv
