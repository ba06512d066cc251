// The scan must cost little more than listing the tree. Each benchmark times the thing
// measured and its baseline alternately in the same iterations, so that a busy machine
// slows both alike, and reports both and their ratio.
#include <benchmark/benchmark.h>
#include <re2/re2.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>

#include "context/gather.h"
#include "context/read_text.h"
#include "platform/dir_list.h"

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

// A stand-in of comparable cost for the path guard's secret test: one RE2 match of the
// last element and a look at each folder name.
bool secretLike(std::string_view rel) {
  static const RE2 re(
      R"((?i)^(\.env(\..*)?|.*\.(pem|key|p12|pfx|keystore|jks|kdbx|ovpn)|id_(rsa|dsa|ecdsa|ed25519)(\.pub)?|\.npmrc|\.pypirc|\.netrc|\.git-credentials|\.htpasswd|credentials(\.json)?|secrets?\.(json|ya?ml|toml)|service[-_]?account.*\.json|.*\.tfstate(\.backup)?)$)");
  size_t slash = rel.rfind('/');
  std::string_view last = slash == std::string_view::npos ? rel : rel.substr(slash + 1);
  if (RE2::FullMatch(last, re)) return true;
  static constexpr std::string_view kDirs[] = {".git", ".ssh", ".aws", ".kube", ".gnupg", ".docker"};
  for (size_t start = 0; start < rel.size();) {
    size_t end = rel.find('/', start);
    if (end == std::string_view::npos) break;
    std::string_view el = rel.substr(start, end - start);
    for (auto d : kDirs) {
      if (el.size() == d.size() && std::equal(el.begin(), el.end(), d.begin(), [](char a, char b) {
            return (a >= 'A' && a <= 'Z' ? a + 32 : a) == b;
          })) {
        return true;
      }
    }
    start = end + 1;
  }
  return false;
}

ScanWall benchWall() {
  ScanWall w;
  w.isSecret = secretLike;
  w.safePath = [](const fs::path& root, std::string_view rel) -> std::optional<fs::path> {
    fs::path p = root / u8path(rel);
    std::error_code ec;
    if (fs::symlink_status(p, ec).type() == fs::file_type::not_found) return std::nullopt;
    return p;
  };
  w.redact = [](std::string_view text, FileMarkers&) { return std::string(text); };
  w.maxFileBytes = 2097152;
  return w;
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
    auto files = walkProject(root, {}, secretLike);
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
  // The walk itself, with a secret test that costs nothing, and with the RE2 stand-in.
  state.counters["walk_bare_ms"] = walkBare * 1000 / n;
  state.counters["walk_ms"] = walk * 1000 / n;
  state.counters["bare_vs_raw"] = walkBare / raw;
  state.counters["walk_vs_raw"] = walk / raw;
  state.counters["walk_vs_listing"] = walk / listing;
}
BENCHMARK(BM_WalkProjectVsListing)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3);

void BM_GatherVsWalkAndReads(benchmark::State& state) {
  const fs::path& root = tree().root();
  const std::string task = "billing report totals";
  ScanWall wall = benchWall();
  std::vector<std::string> chosen;
  for (const auto& [p, text] : gather(root, task, {}, "", wall).gathered.Files) chosen.push_back(p);
  double baseline = 0, gathered = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    auto files = walkProject(root, {}, secretLike);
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
}
BENCHMARK(BM_GatherVsWalkAndReads)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3);

}  // namespace
}  // namespace hv
