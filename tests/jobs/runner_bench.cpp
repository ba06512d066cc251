// Starting a command inside the kernel sandbox must cost little next to starting it at
// all. Each iteration runs a trivial program once with the sandbox and once without, in
// alternating order, so that a busy machine slows both alike, and reports both and their
// ratio. The project lies under the temporary tree, so its grants are carved as they
// would be for a home folder there.
#include <benchmark/benchmark.h>

#include <chrono>

#include "jobs/command_runner.h"
#include "jobs/command_sandbox.h"
#include "jobs/clean_env.h"
#include "platform/sandbox.h"
#include "support/temp_dir.h"

namespace hv {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

void BM_RunCmdSandboxedVsPlain(benchmark::State& state) {
  const platform::SandboxSupport support = platform::sandboxSupport();
  if (support.abi == 0) {
    state.SkipWithError(commandSandboxLine().c_str());
    return;
  }
  test::TempDir project;
  Cancellation ctx;
  const std::vector<std::string> words{"true"};
  double sandboxed = 0, plain = 0;
  auto runOnce = [&](bool inside) {
    platform::simulateSandboxSupport(inside ? std::optional<platform::SandboxSupport>{}
                                            : platform::SandboxSupport{0, "benchmark baseline"});
    auto t0 = Clock::now();
    CmdResult r = runCmd(ctx, project.path(), words, 60s);
    auto t = Clock::now() - t0;
    if (!r.err) state.SkipWithError(r.err.error().message().c_str());
    return seconds(t);
  };
  bool sandboxFirst = true;
  for (auto _ : state) {
    double inside = 0, outside = 0;
    if (sandboxFirst) {
      inside = runOnce(true);
      outside = runOnce(false);
    } else {
      outside = runOnce(false);
      inside = runOnce(true);
    }
    sandboxFirst = !sandboxFirst;
    sandboxed += inside;
    plain += outside;
    state.SetIterationTime(inside);
  }
  platform::simulateSandboxSupport(std::nullopt);
  double n = static_cast<double>(state.iterations());
  state.counters["plain_ms"] = plain * 1000 / n;
  state.counters["sandboxed_ms"] = sandboxed * 1000 / n;
  state.counters["sandboxed_vs_plain"] = sandboxed / plain;
  state.counters["abi"] = support.abi;
}
BENCHMARK(BM_RunCmdSandboxedVsPlain)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3);

// The part of the cost that is choosing the grants (listing and resolving folders).
void BM_ChoosingTheGrants(benchmark::State& state) {
  test::TempDir project;
  const std::vector<std::string> env = cleanEnv();
  size_t grants = 0;
  for (auto _ : state) {
    auto s = commandSandbox(project.path(), env);
    grants = s.grants.size();
    benchmark::DoNotOptimize(s);
  }
  state.counters["grants"] = static_cast<double>(grants);
}
BENCHMARK(BM_ChoosingTheGrants)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace hv
