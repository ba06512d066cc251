#pragma once
// Per-task state on disk: tasks/<n>/state.json and tasks/<n>/checkpoint/.
#include <cstdint>
#include <string>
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

Result<taskState> loadState(int64_t task);
Status saveState(int64_t task, const taskState& state);

// The real path of the allowed folder that folder names (a lexical match).
Result<std::string> allowedRoot(const Worker& w, std::string_view folder);
Result<std::string> allowedRoot(const std::vector<std::string>& allowed, std::string_view folder);

// Removes task data older than seven days.
void cleanupOld();

}  // namespace hv
