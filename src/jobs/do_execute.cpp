#include <ctime>
#include <string>

#include "common/json.h"
#include "jobs/copy_file.h"
#include "jobs/job_payloads.h"
#include "jobs/task_jobs.h"
#include "jobs/task_state.h"
#include "platform/fs.h"
#include "wall/path_guard.h"

namespace hv {

namespace {

constexpr size_t kMaxPlanFiles = 30;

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

  if (auto made = platform::makeDirsPrivate(checkpointDir(job.TaskID)); !made) return made;
  WallSettings ws = w.settings().ws;
  for (const std::string& rel : p.Files) {
    auto path = SafePath(*root, rel, ws.NeverRead);
    if (!path) return fail("refused " + rel + ": " + path.error().message());
    st.Scope.push_back(rel);
    std::error_code ec;
    fs::path file = u8path(*path);
    if (fs::symlink_status(file, ec).type() != fs::file_type::regular) continue;
    if (auto copied = copyFile(file, checkpointCopyPath(job.TaskID, rel)); !copied) {
      return fail("could not save checkpoint for " + rel + ": " + copied.error().message());
    }
    st.Saved.push_back(rel);
  }
  st.Creates = p.Creates;
  if (auto saved = saveState(job.TaskID, st); !saved) return saved;

  json::OrderedJson checkpoint = json::OrderedJson::object();
  checkpoint["saved"] = st.Saved.size();
  report(w, job, "checkpoint", checkpoint);
  return sendScope(w, job, "");
}

}  // namespace hv
