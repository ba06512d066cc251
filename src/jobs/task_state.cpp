/*
 * Keeps each task's state as JSON under the application folder and decides which allowed folder a
 * job may work in. encodeState and decodeState convert the struct, and loadState and saveState
 * read and replace the state file. allowedRoot matches a requested folder against the allowed
 * list. cleanupOld deletes task folders older than the retention period.
 */
#include "jobs/task_state.h"

#include <chrono>

#include "common/json.h"
#include "config/app_dir.h"
#include "jobs/lexical_path.h"
#include "jobs/worker.h"
#include "platform/fs.h"
#include "platform/links.h"

namespace hv {

namespace {

// An entry whose last write is earlier than now minus 168 hours is removed; one written exactly at
// the cutoff stays.
constexpr std::chrono::hours kRetention{168};

// A list that was never filled is written as null.
json::OrderedJson listValue(const std::vector<std::string>& list) {
  if (list.empty()) return nullptr;
  json::OrderedJson out = json::OrderedJson::array();
  for (const auto& s : list) out.push_back(json::OrderedJson(json::text(s)));
  return out;
}

}  // namespace

fs::path tasksDir() { return appDir() / "tasks"; }

fs::path statePath(int64_t task) { return tasksDir() / std::to_string(task) / "state.json"; }

fs::path checkpointDir(int64_t task) { return tasksDir() / std::to_string(task) / "checkpoint"; }

std::string encodeState(const taskState& st) {
  json::OrderedJson o = json::OrderedJson::object();
  o["folder"] = json::text(st.Folder);
  o["scope"] = listValue(st.Scope);
  o["creates"] = listValue(st.Creates);
  o["created"] = listValue(st.Created);
  o["saved"] = listValue(st.Saved);
  o["test"] = json::text(st.Test);
  o["started"] = st.Started;
  o["undone"] = st.Undone;
  return json::indented(o, 1);
}

Result<taskState> decodeState(std::string_view text) {
  auto value = json::parse(text);
  if (!value) return std::unexpected(value.error());
  // Only an object is accepted at the top level; anything else fails before any field is read.
  if (!value->is_object()) return fail("json: cannot read " + json::typeName(*value) + " into a task state");
  taskState st;
  // Lists written as null by encodeState come back as empty vectors, so an encoded state decodes
  // to one equal under operator==.
  auto s = json::Reader(*value)
               .get("folder", st.Folder)
               .get("scope", st.Scope)
               .get("creates", st.Creates)
               .get("created", st.Created)
               .get("saved", st.Saved)
               .get("test", st.Test)
               .get("started", st.Started)
               .get("undone", st.Undone)
               .status();
  if (!s) return std::unexpected(s.error());
  return st;
}

Result<taskState> loadState(int64_t task) {
  fs::path path = statePath(task);
  auto text = platform::readFileBytes(path);
  // A missing or unreadable file is returned as an error; the jobs turn it into their
  // missing-checkpoint message.
  if (!text) return std::unexpected(text.error());
  return decodeState(*text);
}

Status saveState(int64_t task, const taskState& state) {
  fs::path path = statePath(task);
  if (auto s = platform::makeDirsPrivate(path.parent_path()); !s) return s;
  // Written beside and renamed over the old file, so that a crash leaves one whole version.
  const fs::path temp = u8path(pathText(path) + ".tmp");
  Status saved = platform::writeFilePrivate(temp, encodeState(state));
  if (saved) saved = platform::replaceFile(temp, path);
  // On a failed write or rename, removing the temporary file is attempted, so state.json keeps its
  // earlier version.
  if (!saved) (void)platform::removeFile(temp);
  return saved;
}

Result<std::string> allowedRoot(const std::vector<std::string>& allowed, std::string_view folder, char separator) {
  // Both sides are cleaned with the same separator, so "/p/a/" and "/p/./a" both select an allowed
  // entry "/p/a".
  const std::string wanted = cleanLexical(folder, separator);
  for (const auto& entry : allowed) {
    // An empty entry would clean to "." and stand for whatever the working directory is.
    if (entry.empty() || cleanLexical(entry, separator) != wanted) continue;
    // The returned root is the entry's resolved real path, not the requested spelling. If the
    // first match no longer resolves, the search fails at once instead of trying later entries.
    auto real = platform::resolveLinks(entry);
    if (!real) return fail("the folder " + entry + " no longer exists");
    return *real;
  }
  return fail("this folder is not allowed on this computer");
}

Result<std::string> allowedRoot(const std::vector<std::string>& allowed, std::string_view folder) {
  return allowedRoot(allowed, folder, kPathSeparator);
}

Result<std::string> allowedRoot(const Worker& w, std::string_view folder) { return allowedRoot(w.folders(), folder); }

void cleanupOld(std::chrono::system_clock::time_point now) {
  std::error_code ec;
  // A missing or unreadable tasks folder means there is nothing to clean.
  fs::directory_iterator it(tasksDir(), ec);
  if (ec) return;
  const auto cutoff = now - kRetention;
  std::vector<fs::path> old;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    // An iteration error ends the scan; entries already collected are still removed.
    if (ec) break;
    std::error_code statEc;
    auto mtime = fs::last_write_time(it->path(), statEc);
    if (!statEc && std::chrono::file_clock::to_sys(mtime) < cutoff) old.push_back(it->path());
  }
  // Removal waits until the scan is done, so the folder is not changed while it is iterated; each
  // removal's error is ignored.
  for (const auto& path : old) {
    std::error_code removeEc;
    fs::remove_all(path, removeEc);
  }
}

void cleanupOld() { cleanupOld(std::chrono::system_clock::now()); }

}  // namespace hv
