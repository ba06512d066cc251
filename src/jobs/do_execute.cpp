#include <cctype>
#include <ctime>
#include <set>
#include <string>

#include "common/json.h"
#include "jobs/copy_file.h"
#include "jobs/job_payloads.h"
#include "jobs/lexical_path.h"
#include "jobs/task_jobs.h"
#include "jobs/task_state.h"
#include "platform/fs.h"
#include "platform/system.h"
#include "wall/path_guard.h"

namespace hv {

namespace {

constexpr size_t kMaxPlanFiles = 30;

// Plan paths that name the same checkpoint copy share a key ("a.txt", "./a.txt"; on
// Windows "A.txt" too).
std::string copyKey(int64_t task, const std::string& rel) {
  std::string key = pathText(checkpointCopyPath(task, rel));
  if (platform::pathsIgnoreCase()) {
    for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return key;
}

}  // namespace

Status doExecute(Worker& w, const Job& job) {
  ExecutePayload p;
  if (auto s = decodePayload(job.Payload, p); !s) return s;
  auto root = allowedRoot(w, p.Folder);
  if (!root) return std::unexpected(root.error());
  if (p.Files.empty() || p.Files.size() > kMaxPlanFiles) return fail("the plan has no files, or too many");

  taskState st;
  st.Folder = p.Folder;
  st.Test = p.Test;
  st.Started = static_cast<int64_t>(std::time(nullptr));

  // A task planned again after an apply keeps its first checkpoint: its copies hold the
  // files as they were before the task, and the files its applies created are still the
  // task's to delete. After an undo the task starts afresh.
  std::set<std::string> saved, created;
  if (auto earlier = loadState(job.TaskID); earlier && !earlier->Undone) {
    if (cleanLexical(earlier->Folder) != cleanLexical(p.Folder)) {
      return fail("this task already has a checkpoint for another folder");
    }
    st.Saved = earlier->Saved;
    st.Created = earlier->Created;
    st.Started = earlier->Started;
    for (const auto& rel : st.Saved) saved.insert(copyKey(job.TaskID, rel));
    for (const auto& rel : st.Created) created.insert(copyKey(job.TaskID, rel));
  }

  if (auto made = platform::makeDirsPrivate(checkpointDir(job.TaskID)); !made) return made;
  WallSettings ws = w.settings().ws;
  size_t withCopy = 0;
  for (const std::string& rel : p.Files) {
    auto path = SafePath(*root, rel, ws.NeverRead);
    if (!path) return fail("refused " + rel + ": " + path.error().message());
    st.Scope.push_back(rel);
    const std::string key = copyKey(job.TaskID, rel);
    if (saved.contains(key)) {
      ++withCopy;
      continue;
    }
    if (created.contains(key)) continue;
    std::error_code ec;
    fs::path file = u8path(*path);
    if (fs::symlink_status(file, ec).type() != fs::file_type::regular) continue;
    if (auto copied = copyFile(file, checkpointCopyPath(job.TaskID, rel)); !copied) {
      return fail("could not save checkpoint for " + rel + ": " + copied.error().message());
    }
    st.Saved.push_back(rel);
    saved.insert(key);
    ++withCopy;
  }
  st.Creates = p.Creates;
  if (auto stored = saveState(job.TaskID, st); !stored) return stored;

  json::OrderedJson checkpoint = json::OrderedJson::object();
  checkpoint["saved"] = withCopy;
  report(w, job, "checkpoint", checkpoint);
  return sendScope(w, job, "");
}

}  // namespace hv
