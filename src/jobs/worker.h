#pragma once
// The worker: the record through which every job of one connection runs. The agent makes
// one per connection and shares it (std::shared_ptr) with the poll loop, the job threads
// and the panel.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.h"
#include "service/api.h"
#include "service/records.h"
#include "wall/redaction.h"
#include "wall/wall_settings.h"

namespace hv {

struct Worker {
  Worker(Config cfg, API api, std::function<void(std::string_view)> log);

  // The settings a job uses, copied as one piece under the lock.
  struct Settings {
    WallSettings ws;
    std::vector<std::string> skip;
    std::string rules;
  };

  // Folders, Paused and Name are guarded by mu (Folders only ever replaced whole); the
  // rest of the record does not change.
  Config cfg;
  API api;  // replaced only before the worker is shared
  std::function<void(std::string_view)> log;
  // Tests only: when set, runs every task job (context, execute, read, apply, undo) in
  // place of its entry point.
  std::function<Status(Worker&, const Job&)> runJob;

  mutable std::mutex mu;  // guards everything below and cfg.Folders
  WallSettings ws;
  std::vector<std::string> skip;
  std::string rules;
  bool paused = false;
  // Per task, per file path relative to the task's folder: marker -> hidden value.
  std::map<int64_t, std::map<std::string, MarkerMap>> redact;
  // Per task in its command phase: stops the task's running commands. A cancel job
  // calls it with mu held, so it must not take mu.
  std::map<int64_t, std::function<void()>> cancel;

  // Settings from a greeting (starting from the defaults) and its pause flag.
  void apply(const Hello& hello);
  // Sets the flag and cfg.Paused, writes paused into config.json (a save error is
  // ignored), logs "paused" or "resumed".
  void setPaused(bool on);
  bool isPaused() const;
  void refreshSettings();

  Settings settings() const;
  std::vector<std::string> folders() const;
  void setFolders(std::vector<std::string> folders);

  // Runs one job to its end; every outcome becomes an event, and an exception escaping
  // a job becomes one "error" event.
  void Handle(const Job& job);
};

// One settings value as a sorted list of its non-empty trimmed lines.
std::vector<std::string> lines(const json::Json& value);

// Sends one event of a job; a failure is only logged. Data built from a map is given as
// a Json value (keys sorted); a list that holds nothing is written as null.
void report(Worker& w, const Job& job, const std::string& kind, const json::OrderedJson& data);

}  // namespace hv
