#pragma once
// Per-task state on disk: tasks/<n>/state.json and tasks/<n>/checkpoint/.
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/paths.h"
#include "common/result.h"

namespace hv {

struct Worker;

struct taskState {
  std::string Folder;
  std::vector<std::string> Scope;
  std::vector<std::string> Creates;
  std::vector<std::string> Created;
  std::vector<std::string> Saved;
  std::string Test;
  int64_t Started = 0;
  bool Undone = false;
  bool operator==(const taskState&) const = default;
};

fs::path tasksDir();
fs::path statePath(int64_t task);
fs::path checkpointDir(int64_t task);

// The state file's text: one space of indent, fields in declared order, empty lists as
// null. Reading takes null or a missing member as empty.
std::string encodeState(const taskState& state);
Result<taskState> decodeState(std::string_view text);

Result<taskState> loadState(int64_t task);
// Creates the task's folder (0700) and replaces the file (0600) in one step: a crash
// leaves the old or the new state, flushed to the disk before this returns.
Status saveState(int64_t task, const taskState& state);

// The real path of the allowed folder that folder names: the first entry equal to it
// once both are cleaned lexically (compared byte for byte), with its links resolved.
Result<std::string> allowedRoot(const Worker& w, std::string_view folder);
Result<std::string> allowedRoot(const std::vector<std::string>& allowed, std::string_view folder);
// The same with the separator of another system (tests of the Windows forms).
Result<std::string> allowedRoot(const std::vector<std::string>& allowed, std::string_view folder, char separator);

// Removes every entry of the tasks folder last modified more than seven days before now.
void cleanupOld();
void cleanupOld(std::chrono::system_clock::time_point now);

}  // namespace hv
