// The scan must cost little more than listing the tree. Each benchmark times the thing
// measured and its baseline alternately in the same iterations, so that a busy machine
// slows both alike, and reports both and their ratio.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "context/gather.h"
#include "context/read_text.h"
#include "platform/dir_list.h"
#include "support/bench_row.h"

namespace hv {
namespace {

using Clock = std::chrono::steady_clock;

// A tree of 100,000 files in 5,000 folders: 50 folders of 99 subfolders, 20 files each.
class BenchTree {
 public:
  BenchTree() {
    root_ = fs::temp_directory_path() / ("hv-bench-tree-" + std::to_string(::getpid()));
    fs::create_directories(root_);
    const char* names[] = {"index.js", "util.js",   "billing.js",  "report.ts", "README.md", "main.py",  "view.tsx",
                           "style.css", "data.json", "notes.txt",   ".env",      "a.test.js", "b.test.js", "c.go",
                           "d.rs",      "e.java",    "f.kt",        "g.rb",      "h.php",     "package.json"};
    std::string body(600, 'x');
    for (int top = 0; top < 50; ++top) {
      fs::path t = root_ / ("module_" + std::to_string(top));
      for (int sub = 0; sub < 100; ++sub) {
        // The top folder itself counts as one of the 100: 50 * 100 = 5,000 folders.
        fs::path d = sub == 0 ? t : t / ("part_" + std::to_string(sub));
        fs::create_directories(d);
        for (const char* n : names) std::ofstream(d / n, std::ios::binary) << body;
      }
    }
  }
  ~BenchTree() {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  const fs::path& root() const { return root_; }

 private:
  fs::path root_;
};

const BenchTree& tree() {
  static BenchTree t;
  return t;
}

// The baseline: a plain recursive listing with the standard library, reading directories
// only (on Linux the entries' types come from the listing, no status calls).
size_t plainListing(const fs::path& dir) {
  size_t n = 0;
  for (const auto& e : fs::directory_iterator(dir)) {
    ++n;
    if (!e.is_symlink() && e.is_directory()) n += plainListing(e.path());
  }
  return n;
}

// The same with the platform's own listing and no per-entry work at all.
size_t rawListing(const fs::path& dir) {
  size_t n = 0;
  auto entries = platform::listDirectory(dir);
  if (!entries) return 0;
  for (const auto& e : *entries) {
    ++n;
    if (e.kind == platform::EntryKind::directory) n += rawListing(dir / e.name);
  }
  return n;
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

void BM_WalkProjectVsListing(benchmark::State& state) {
  const fs::path& root = tree().root();
  double listing = 0, raw = 0, walkBare = 0, walk = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    benchmark::DoNotOptimize(plainListing(root));
    auto t1 = Clock::now();
    benchmark::DoNotOptimize(rawListing(root));
    auto t2 = Clock::now();
    auto bare = walkProject(root, {}, [](std::string_view) { return false; });
    auto t3 = Clock::now();
    auto files = walkProject(root, {}, defaultWall());
    auto t4 = Clock::now();
    benchmark::DoNotOptimize(bare);
    benchmark::DoNotOptimize(files);
    listing += seconds(t1 - t0);
    raw += seconds(t2 - t1);
    walkBare += seconds(t3 - t2);
    walk += seconds(t4 - t3);
    state.SetIterationTime(seconds(t4 - t3));
  }
  double n = static_cast<double>(state.iterations());
  state.counters["listing_ms"] = listing * 1000 / n;
  state.counters["raw_listing_ms"] = raw * 1000 / n;
  // The walk itself, with a secret test that costs nothing, and with the path guard's.
  state.counters["walk_bare_ms"] = walkBare * 1000 / n;
  state.counters["walk_ms"] = walk * 1000 / n;
  state.counters["bare_vs_raw"] = walkBare / raw;
  state.counters["walk_vs_raw"] = walk / raw;
  state.counters["walk_vs_listing"] = walk / listing;
  test::tableRow(state, "scan of 100,000 files vs the platform's listing, ms", walk * 1000 / n, raw * 1000 / n, 1.5);
}
BENCHMARK(BM_WalkProjectVsListing)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3);

void BM_GatherVsWalkAndReads(benchmark::State& state) {
  const fs::path& root = tree().root();
  const std::string task = "billing report totals";
  WallSettings wall = defaultWall();
  std::vector<std::string> chosen;
  for (const auto& [p, text] : gather(root, task, {}, "", wall).gathered.Files) chosen.push_back(p);
  double baseline = 0, gathered = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    auto files = walkProject(root, {}, defaultWall());
    size_t bytes = 0;
    for (const auto& p : chosen) bytes += readText(root / p, kMaxChosenFileBytes).value_or("").size();
    auto t1 = Clock::now();
    auto g = gather(root, task, {}, "", wall);
    auto t2 = Clock::now();
    benchmark::DoNotOptimize(files);
    benchmark::DoNotOptimize(bytes);
    benchmark::DoNotOptimize(g);
    baseline += seconds(t1 - t0);
    gathered += seconds(t2 - t1);
    state.SetIterationTime(seconds(t2 - t1));
  }
  state.counters["chosen"] = static_cast<double>(chosen.size());
  state.counters["walk_reads_ms"] = baseline * 1000 / static_cast<double>(state.iterations());
  state.counters["gather_ms"] = gathered * 1000 / static_cast<double>(state.iterations());
  state.counters["ratio"] = gathered / baseline;
  const double n = static_cast<double>(state.iterations());
  test::tableRow(state, "gather vs the scan and reads of the chosen files, ms", gathered * 1000 / n, baseline * 1000 / n,
                 1.25);
}
BENCHMARK(BM_GatherVsWalkAndReads)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3);

}  // namespace
}  // namespace hv
