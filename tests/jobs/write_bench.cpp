// lineDiff and RiskyAdded must stay linear: each runs on texts from 256 KiB to 32 MiB, and
// the complexity fit over the sizes is reported (BigO); time per byte should stay flat.
// The Linear rows time one 32 MiB pair against 128 pairs of 256 KiB in every iteration:
// linear work whose tables no longer fit in the caches costs a few times more per byte,
// quadratic work 128 times more; the goal lies between.
#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "jobs/line_diff.h"
#include "support/bench_row.h"
#include "wall/risky_change.h"

namespace hv {
namespace {

// Source-like lines, most of them distinct, none of them risky.
std::string codeText(size_t bytes, unsigned seed) {
  std::string out;
  out.reserve(bytes + 64);
  unsigned x = seed;
  for (size_t i = 0; out.size() < bytes; ++i) {
    x = x * 1103515245u + 12345u;
    out += "  const value" + std::to_string(i % 50000) + " = compute(" + std::to_string(x % 1000) + ");\n";
  }
  out.resize(bytes);
  return out;
}

void BM_LineDiff(benchmark::State& state) {
  const size_t bytes = static_cast<size_t>(state.range(0));
  const std::string before = codeText(bytes, 1), after = codeText(bytes, 2);
  for (auto _ : state) benchmark::DoNotOptimize(lineDiff(before, after));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(2 * bytes));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_LineDiff)->RangeMultiplier(2)->Range(256 << 10, 32 << 20)->Unit(benchmark::kMillisecond)->Complexity();

void BM_RiskyAdded(benchmark::State& state) {
  const size_t bytes = static_cast<size_t>(state.range(0));
  const std::string before = codeText(bytes, 1), after = codeText(bytes, 2);
  for (auto _ : state) benchmark::DoNotOptimize(RiskyAdded(before, after));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(2 * bytes));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_RiskyAdded)->RangeMultiplier(2)->Range(256 << 10, 32 << 20)->Unit(benchmark::kMillisecond)->Complexity();

// The worst case for a line multiset: every line the same.
void BM_LineDiffRepeatedLines(benchmark::State& state) {
  const size_t bytes = static_cast<size_t>(state.range(0));
  std::string text;
  while (text.size() < bytes) text += "x\n";
  for (auto _ : state) benchmark::DoNotOptimize(lineDiff(text, text));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_LineDiffRepeatedLines)
    ->RangeMultiplier(2)
    ->Range(256 << 10, 32 << 20)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

// The same bytes as one large pair and as many small ones; linear work costs the same.
void perByteLargeVsSmall(benchmark::State& state, const std::string& what,
                         const std::function<void(const std::string&, const std::string&)>& work) {
  using Clock = std::chrono::steady_clock;
  constexpr size_t kSmall = 256 << 10, kLarge = 32 << 20, kPieces = kLarge / kSmall;
  const std::string before = codeText(kLarge, 1), after = codeText(kLarge, 2);
  std::vector<std::string> smallBefore, smallAfter;
  for (size_t i = 0; i < kPieces; ++i) {
    smallBefore.push_back(codeText(kSmall, static_cast<unsigned>(1 + 2 * i)));
    smallAfter.push_back(codeText(kSmall, static_cast<unsigned>(2 + 2 * i)));
  }
  Clock::duration large{}, small{};
  for (auto _ : state) {
    auto t0 = Clock::now();
    work(before, after);
    auto t1 = Clock::now();
    for (size_t i = 0; i < kPieces; ++i) work(smallBefore[i], smallAfter[i]);
    auto t2 = Clock::now();
    large += t1 - t0;
    small += t2 - t1;
  }
  const double n = static_cast<double>(state.iterations());
  test::tableRow(state, what + " on 32 MiB vs 128 x 256 KiB, ms",
                 std::chrono::duration<double, std::milli>(large).count() / n,
                 std::chrono::duration<double, std::milli>(small).count() / n, 8);
}

void BM_LineDiffLinear(benchmark::State& state) {
  perByteLargeVsSmall(state, "lineDiff",
                      [](const std::string& a, const std::string& b) { benchmark::DoNotOptimize(lineDiff(a, b)); });
}
BENCHMARK(BM_LineDiffLinear)->Unit(benchmark::kMillisecond)->MinTime(2);

void BM_RiskyAddedLinear(benchmark::State& state) {
  perByteLargeVsSmall(state, "RiskyAdded",
                      [](const std::string& a, const std::string& b) { benchmark::DoNotOptimize(RiskyAdded(a, b)); });
}
BENCHMARK(BM_RiskyAddedLinear)->Unit(benchmark::kMillisecond)->MinTime(2);

}  // namespace
}  // namespace hv
