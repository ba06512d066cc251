#pragma once
// A benchmark's row in the table of scripts/bench.sh: the label names the row, and the
// counters "figure", "baseline" and "goal" carry the numbers (see the top of bench.sh).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

namespace hv::test {

// figure and baseline measured side by side, in the same unit; the goal is the highest
// ratio figure / baseline allowed.
inline void tableRow(benchmark::State& state, const std::string& what, double figure, double baseline, double goal) {
  state.SetLabel(what);
  state.counters["figure"] = figure;
  state.counters["baseline"] = baseline;
  state.counters["goal"] = goal;
}

// A figure with an absolute goal: at most goal.
inline void tableRow(benchmark::State& state, const std::string& what, double figure, double goal) {
  state.SetLabel(what);
  state.counters["figure"] = figure;
  state.counters["goal"] = goal;
}

inline double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace hv::test
