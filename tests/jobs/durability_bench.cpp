// What it costs to flush saves to the disk before a job reports success: atomicWrite, the
// task state save and a whole apply job, each with the flush on (as the program runs) and
// off, side by side in one run. The ratio of the two times is the cost.
#include <benchmark/benchmark.h>

#include <string>

#include "common/json.h"
#include "jobs/atomic_write.h"
#include "jobs/task_jobs.h"
#include "jobs/task_state.h"
#include "jobs/worker.h"
#include "platform/fs.h"
#include "support/temp_dir.h"

namespace hv {
namespace {

// Turns the flush on or off for one benchmark and back on after it.
struct FlushSetting {
  explicit FlushSetting(bool on) { platform::setFlushToDisk(on); }
  ~FlushSetting() { platform::setFlushToDisk(true); }
};

void BM_AtomicWrite(benchmark::State& state) {
  FlushSetting flush(state.range(0) != 0);
  test::TempDir dir;
  const std::string bytes(static_cast<size_t>(state.range(1)), 'x');
  for (auto _ : state) {
    if (!atomicWrite(dir / "file.txt", bytes)) state.SkipWithError("atomicWrite failed");
  }
  state.SetLabel(state.range(0) ? "flushed" : "not flushed");
}
BENCHMARK(BM_AtomicWrite)->ArgsProduct({{0, 1}, {4 << 10, 1 << 20}})->Unit(benchmark::kMicrosecond);

void BM_SaveState(benchmark::State& state) {
  FlushSetting flush(state.range(0) != 0);
  test::AppDirSandbox app;
  taskState st;
  st.Folder = "/work/site";
  for (int i = 0; i < 30; ++i) st.Scope.push_back("src/file" + std::to_string(i) + ".js");
  st.Saved = st.Scope;
  for (auto _ : state) {
    if (!saveState(1, st)) state.SkipWithError("saveState failed");
  }
  state.SetLabel(state.range(0) ? "flushed" : "not flushed");
}
BENCHMARK(BM_SaveState)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// An apply job of ten 4 KiB edits, half of them new files, after an execute job.
void BM_ApplyJob(benchmark::State& state) {
  FlushSetting flush(state.range(0) != 0);
  test::AppDirSandbox app;
  test::TempDir project;
  std::vector<std::string> files;
  for (int i = 0; i < 10; ++i) {
    files.push_back("src/file" + std::to_string(i) + ".js");
    if (i % 2 == 0) project.write(files.back(), std::string(4096, 'a') + "\n");
  }
  Config cfg;
  cfg.Folders = {pathText(project.path())};
  Worker w(cfg, API(), [](std::string_view) {});
  Job job;
  job.TaskID = 1;
  job.Payload = json::compact(json::Json{{"folder", pathText(project.path())}, {"files", files}});
  if (!doExecute(w, job)) state.SkipWithError("execute failed");
  int round = 0;
  for (auto _ : state) {
    json::Json edits = json::Json::array();
    for (const auto& f : files) edits.push_back({{"path", f}, {"content", std::string(4096, 'b' + round % 2) + "\n"}});
    job.Payload = json::compact(json::Json{{"edits", edits}});
    if (!doApply(w, job)) state.SkipWithError("apply failed");
    ++round;
  }
  state.SetLabel(state.range(0) ? "flushed" : "not flushed");
}
BENCHMARK(BM_ApplyJob)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace hv
