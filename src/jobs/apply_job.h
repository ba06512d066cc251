#pragma once
// The apply job in its two phases: the edits, then the commands and the test run.
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "jobs/command_runner.h"
#include "jobs/job_payloads.h"
#include "jobs/task_state.h"
#include "jobs/worker.h"
#include "wall/wall_settings.h"

namespace hv {

// Time limits of the apply job's runs; tests give shorter ones.
struct CommandLimits {
  std::chrono::nanoseconds command = kCommandTimeLimit;
  std::chrono::nanoseconds test = kTestTimeLimit;
};

Status doApply(Worker& w, const Job& job, const CommandLimits& limits);

// One written edit, as the "applied" event lists it.
struct change {
  std::string Path;     // path
  int64_t Added = 0;    // added
  int64_t Removed = 0;  // removed
};

// Something held back for the user's approval.
struct BlockedEntry {
  std::string cmd;
  std::string reason;
};

// What the edit phase hands to the command phase.
struct EditsDone {
  taskState state;  // already saved
  std::string root;
  std::vector<change> changed;
  std::vector<BlockedEntry> blocked;
  std::string riskyNote;  // "" or the first risky addition: path, ": ", the reason
};

// Bytes of an existing file read as its old text.
inline constexpr int64_t kMaxOldTextBytes = 52'428'800;

Result<EditsDone> applyEdits(Worker& w, const Job& job, const ApplyPayload& p, const WallSettings& ws);
Status runCommandPhase(Worker& w, const Job& job, const ApplyPayload& p, EditsDone done, const WallSettings& ws,
                       const CommandLimits& limits);

}  // namespace hv
