// lineDiff and RiskyAdded must stay linear: each runs on texts from 256 KiB to 32 MiB, and
// the complexity fit over the sizes is reported (BigO); time per byte should stay flat.
#include <benchmark/benchmark.h>

#include <string>

#include "jobs/line_diff.h"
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

}  // namespace
}  // namespace hv
