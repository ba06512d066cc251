/*
 * Sends the current text of each path in a task's saved scope, redacted, along with test output.
 * doRead passes its test output to sendScope. sendScope loads the task state, checks that its
 * folder is still allowed and reads each path through SafePath.
 */
#include <string>

#include "common/json.h"
#include "context/read_text.h"
#include "jobs/job_payloads.h"
#include "jobs/rules_file.h"
#include "jobs/task_jobs.h"
#include "jobs/task_state.h"
#include "wall/path_guard.h"
#include "wall/redaction.h"

namespace hv {

Status doRead(Worker& w, const Job& job) {
  ReadPayload p;
  // A payload that fails to decode does not end the job: the read goes on with empty test output.
  if (!decodePayload(job.Payload, p)) p = ReadPayload{};
  return sendScope(w, job, p.TestOutput);
}

Status sendScope(Worker& w, const Job& job, const std::string& testOutput) {
  auto state = loadState(job.TaskID);
  if (!state) return fail("this task's checkpoint is missing on this computer");
  auto root = allowedRoot(w, state->Folder);
  if (!root) return std::unexpected(root.error());
  WallSettings ws = w.settings().ws;
  {
    std::lock_guard lock(w.mu);
    // operator[] creates the task's marker map when absent, so the task has an entry even if no
    // scope file is readable.
    w.redact[job.TaskID];
  }

  json::Json files = json::Json::object();
  for (const std::string& rel : state->Scope) {
    auto path = SafePath(*root, rel, ws.NeverRead);
    if (!path) return std::unexpected(path.error());
    fs::path file = u8path(*path);
    if (auto text = readText(file, ws.MaxFileBytes)) {
      MarkerMap* markers = nullptr;
      {
        // The map stays where it is: only this task's jobs, which run one at a time, use it.
        std::lock_guard lock(w.mu);
        markers = &w.redact[job.TaskID][rel];
      }
      files[rel] = isRulesFile(rel) ? RedactOutput(*text, *markers) : Redact(*text, *markers);
      continue;
    }
    std::error_code ec;
    fs::file_status st = fs::symlink_status(file, ec);
    // A path that exists but cannot be read as text stops the job; a path that does not exist is
    // sent as null.
    if (!ec && fs::exists(st)) return fail(rel + " is too large or not a text file");
    files[rel] = nullptr;
  }

  json::Json data = json::Json::object();
  data["files"] = std::move(files);
  data["test_output"] = testOutput;
  report(w, job, "files", json::OrderedJson(data));
  return ok();
}

}  // namespace hv
