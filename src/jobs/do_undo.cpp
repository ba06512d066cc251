#include <map>
#include <set>
#include <string>

#include "common/json.h"
#include "jobs/atomic_write.h"
#include "jobs/copy_file.h"
#include "jobs/task_jobs.h"
#include "jobs/task_state.h"
#include "platform/fs.h"
#include "wall/path_guard.h"

namespace hv {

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
    auto bytes = platform::readFileBytes(checkpointCopyPath(job.TaskID, rel));
    if (!bytes) return fail("checkpoint copy of " + rel + " is missing");
    if (auto written = atomicWrite(u8path(*path), *bytes); !written) {
      return fail("could not write back " + rel + ": " + written.error().message());
    }
    restored.insert(*path);
  }
  // The deletions reach the disk before the task counts as undone.
  std::map<fs::path, std::string> folders;  // each folder with the first file deleted in it
  for (const std::string& rel : state->Created) {
    auto path = SafePath(*root, rel, ws.NeverRead);
    if (!path || restored.contains(*path)) continue;
    fs::path file = u8path(*path);
    (void)platform::removeFile(file);
    folders.try_emplace(file.parent_path(), rel);
  }
  for (const auto& [folder, rel] : folders) {
    if (auto s = platform::flushFolder(folder); !s) return fail("could not remove " + rel + ": " + s.error().message());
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
