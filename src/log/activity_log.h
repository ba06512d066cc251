#pragma once
// The activity log: every message goes to an in-memory ring of the last 200 lines (shown by
// the panel) and, when the log file could be opened, to halvergan.log.
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "common/paths.h"

namespace hv {

class Ring {
 public:
  static constexpr size_t kCapacity = 200;
  void add(std::string_view message);
  std::vector<std::string> list() const;
  void clear();

 private:
  mutable std::mutex mu_;  // innermost lock of the program
  std::deque<std::string> lines_;
};

Ring& ring();

// Opens (creating it when missing) the log file halvergan.log in dir, after creating dir;
// a file larger than 5 MiB is emptied first. Without a usable file only the ring is filled.
void openLogFile(const fs::path& dir);
void closeLogFile();
void logf(std::string_view message);

}  // namespace hv
