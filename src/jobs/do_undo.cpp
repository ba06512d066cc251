#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "common/json.h"
#include "jobs/atomic_write.h"
#include "jobs/copy_file.h"
#include "jobs/task_jobs.h"
#include "jobs/task_state.h"
#include "wall/path_guard.h"

namespace hv {

namespace {

std::optional<std::string> readWhole(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) return std::nullopt;
  return bytes;
}

}  // namespace

Status doUndo(Worker& w, const Job& job) {
  auto state = loadState(job.TaskID);
  if (!state) return fail("nothing to undo on this computer for this task");
  auto root = allowedRoot(w, state->Folder);
  if (!root) return std::unexpected(root.error());
  WallSettings ws = w.settings().ws;

  // A file in both lists existed before the task (it was not text when an edit wrote it):
  // it is written back and must not then be deleted.
  std::set<std::string> restored;
  for (const std::string& rel : state->Saved) {
    auto path = SafePath(*root, rel, ws.NeverRead);
    if (!path) return std::unexpected(path.error());
    auto bytes = readWhole(checkpointCopyPath(job.TaskID, rel));
    if (!bytes) return fail("checkpoint copy of " + rel + " is missing");
    if (auto written = atomicWrite(u8path(*path), *bytes); !written) return written;
    restored.insert(*path);
  }
  for (const std::string& rel : state->Created) {
    auto path = SafePath(*root, rel, ws.NeverRead);
    if (!path || restored.contains(*path)) continue;
    std::error_code ec;
    fs::remove(u8path(*path), ec);
  }

  state->Undone = true;
  (void)saveState(job.TaskID, *state);

  json::OrderedJson data = json::OrderedJson::object();
  data["removed"] = state->Created.size();
  data["restored"] = state->Saved.size();
  report(w, job, "undone", data);
  return ok();
}

}  // namespace hv
