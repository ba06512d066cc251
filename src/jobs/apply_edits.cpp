/*
 * Applies an apply job's file edits to the task's folder and records what each one changed.
 * applyEdits loads the task's saved state, resolves the allowed root and copies the worker's
 * redaction markers. It then hands each edit to applyEdit in order and stops at the first error.
 * applyEdit checks the scope, the path guard, leftover markers, emptying and size, then writes
 * atomically. New files go into the state's Created list so that undo can remove them.
 */
#include <algorithm>
#include <set>
#include <string>

#include "context/read_text.h"
#include "context/trim_space.h"
#include "jobs/apply_job.h"
#include "jobs/atomic_write.h"
#include "jobs/line_diff.h"
#include "platform/fs.h"
#include "wall/path_guard.h"
#include "wall/redaction.h"
#include "wall/risky_change.h"

namespace hv {

namespace {

bool contains(const std::vector<std::string>& list, const std::string& s) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

// One edit of the payload: blocked, written, or the error that ends the job.
Status applyEdit(int64_t task, const FileEdit& e, const WallSettings& ws, const std::map<std::string, MarkerMap>& markers,
                 const std::set<std::string, std::less<>>& scope, EditsDone& done) {
  taskState& st = done.state;
  const std::string& rel = e.Path;
  // An edit outside the approved scope is not an error: it is listed as blocked and the remaining
  // edits still run.
  if (!scope.contains(rel)) {
    done.blocked.push_back({"edit " + rel, "Scope lock: not in the approved plan"});
    return ok();
  }
  auto path = SafePath(done.root, rel, ws.NeverRead);
  if (!path) return fail("refused " + rel + ": " + path.error().message());
  std::string content = e.Content;
  // Only this path's markers are restored, so any marker still left afterwards, such as one from
  // another file, makes the write refused.
  if (auto it = markers.find(rel); it != markers.end()) content = Unredact(content, it->second);
  if (content.find(kMarkerPrefix) != std::string::npos) {
    return fail("refused to write " + rel + ": it still contains hidden secret markers, so your real values would be lost");
  }

  fs::path file = u8path(*path);
  std::optional<std::string> old = readText(file, kMaxOldTextBytes);
  // Whitespace-only content counts as empty; a file this task itself created may still be emptied.
  if (old && trimSpace(content).empty() && ws.BlockDelete && !contains(st.Created, rel)) {
    done.blocked.push_back({"empty " + rel, "Danger wall: emptying a file counts as deleting it"});
    return ok();
  }
  // The cap is four times the setting: with MaxFileBytes 1,000,000, content up to 4,000,000 bytes
  // passes.
  if (static_cast<int64_t>(content.size()) > 4 * ws.MaxFileBytes) {
    return fail("refused " + rel + ": the new file is too large");
  }
  if (auto made = platform::makeDirs(file.parent_path(), 0755); !made) return made;

  // A file that does not exist yet is recorded before it is written, so that undo removes
  // it even when the agent is killed in between. Nothing else is recorded ahead: undo
  // deletes what is recorded.
  std::error_code ec;
  // symlink_status also sees a dangling link, so only a truly free path is recorded ahead.
  const bool recordFirst =
      !old && !contains(st.Created, rel) && fs::symlink_status(file, ec).type() == fs::file_type::not_found;
  if (recordFirst) {
    st.Created.push_back(rel);
    if (auto saved = saveState(task, st); !saved) {
      // Keeps the in-memory list equal to what was saved.
      st.Created.pop_back();
      return saved;
    }
  }
  if (auto written = atomicWrite(file, content); !written) {
    // Kept when something now exists at the path, so undo can still remove it.
    if (recordFirst && !fs::exists(fs::symlink_status(file, ec))) st.Created.pop_back();
    return fail("could not write " + rel + ": " + written.error().message());
  }
  // Catches a new file that was not recorded ahead; it is recorded only after a successful write.
  if (!old && !contains(st.Created, rel)) st.Created.push_back(rel);
  std::string_view oldText = old ? std::string_view(*old) : std::string_view();
  // A new file is diffed against empty text, so every line counts as added.
  LineCounts counts = lineDiff(oldText, content);
  done.changed.push_back({rel, counts.added, counts.removed});
  if (done.riskyNote.empty()) {
    if (std::string reason = RiskyAdded(oldText, content); !reason.empty()) done.riskyNote = rel + ": " + reason;
  }
  return ok();
}

}  // namespace

Result<EditsDone> applyEdits(Worker& w, const Job& job, const ApplyPayload& p, const WallSettings& ws) {
  auto state = loadState(job.TaskID);
  if (!state) return fail("this task's checkpoint is missing on this computer");
  if (state->Undone) return fail("this task was undone");
  auto root = allowedRoot(w, state->Folder);
  if (!root) return std::unexpected(root.error());

  EditsDone done;
  done.state = std::move(*state);
  done.root = *root;
  taskState& st = done.state;
  const std::set<std::string, std::less<>> scope(st.Scope.begin(), st.Scope.end());
  std::map<std::string, MarkerMap> markers;
  {
    // Copied under the worker's lock so the edit loop runs without holding it.
    std::lock_guard lock(w.mu);
    if (auto it = w.redact.find(job.TaskID); it != w.redact.end()) markers = it->second;
  }

  // The state is saved even when an edit fails, so that undo finds every file written so far.
  Status edited = ok();
  for (const FileEdit& e : p.Edits) {
    edited = applyEdit(job.TaskID, e, ws, markers, scope, done);
    if (!edited) break;
  }
  Status saved = saveState(job.TaskID, st);
  // An edit's error is reported ahead of a failed save.
  if (!edited) return std::unexpected(edited.error());
  if (!saved) return std::unexpected(saved.error());
  return done;
}

}  // namespace hv
