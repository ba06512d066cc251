// atomicWrite against the plainest way to replace a file's content (open with truncation,
// write, close), one after the other in every iteration so that both see the same load.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "jobs/atomic_write.h"
#include "support/bench_row.h"
#include "support/temp_dir.h"

namespace hv {
namespace {

using Clock = std::chrono::steady_clock;

// The baseline truncates and rewrites the file in place, with no flush or rename. It reports
// failure when the single write is short or close fails, and it closes the descriptor in either
// case.
bool plainWrite(const fs::path& path, const std::string& bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  return ::close(fd) == 0 && ok;
}

// Each iteration times atomicWrite and then the plain write back to back, summing the two
// separately so that both run under the same load. The loop's own timing covers both calls and is
// not the figure reported.
void BM_AtomicWriteVsPlainWrite(benchmark::State& state) {
  test::TempDir dir;
  const std::string bytes(static_cast<size_t>(state.range(0)), 'x');
  const fs::path atomicPath = dir / "atomic.txt", plainPath = dir / "plain.txt";
  Clock::duration atomic{}, plain{};
  for (auto _ : state) {
    auto t0 = Clock::now();
    if (!atomicWrite(atomicPath, bytes)) return state.SkipWithError("atomicWrite failed");
    auto t1 = Clock::now();
    if (!plainWrite(plainPath, bytes)) return state.SkipWithError("the plain write failed");
    auto t2 = Clock::now();
    atomic += t1 - t0;
    plain += t2 - t1;
  }
  const double n = static_cast<double>(state.iterations());
  // Reports the mean microseconds per call of each; state.range(0) / 1024 gives 16 or 1024 for the
  // two arguments.
  test::tableRow(state, "atomicWrite " + std::to_string(state.range(0) / 1024) + " KiB vs plain write, us",
                 std::chrono::duration<double, std::micro>(atomic).count() / n,
                 std::chrono::duration<double, std::micro>(plain).count() / n, 4);
}
// 16 << 10 is 16 KiB and 1 << 20 is 1 MiB.
BENCHMARK(BM_AtomicWriteVsPlainWrite)->Arg(16 << 10)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace hv
