/*
 * Records each message twice: in a bounded in-memory ring with a time-of-day stamp, and in a
 * process-wide log file with a full date stamp when one is open. The file sits in a single static
 * logger with its own mutex. openLogFile installs the file or drops it, and closeLogFile drops it,
 * so until a successful open logf fills only the ring.
 */
#include "log/activity_log.h"

#include <cstdio>
#include <memory>

#include "platform/fs.h"
#include "platform/system.h"

namespace hv {

namespace {

constexpr int64_t kMaxLogBytes = 5 * 1024 * 1024;

std::string two(int v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02d", v);
  return buf;
}

struct FileLogger {
  std::mutex mu;
  std::unique_ptr<platform::AppendFile> file;
};

FileLogger& fileLogger() {
  static FileLogger logger;
  return logger;
}

}  // namespace

void Ring::add(std::string_view message) {
  auto t = platform::localNow();
  std::string line = two(t.hour) + ":" + two(t.minute) + ":" + two(t.second) + "  ";
  line.append(message);
  std::lock_guard lock(mu_);
  lines_.push_back(std::move(line));
  while (lines_.size() > kCapacity) lines_.pop_front();
}

std::vector<std::string> Ring::list() const {
  std::lock_guard lock(mu_);
  return {lines_.begin(), lines_.end()};
}

void Ring::clear() {
  std::lock_guard lock(mu_);
  lines_.clear();
}

Ring& ring() {
  static Ring r;
  return r;
}

void openLogFile(const fs::path& dir) {
  (void)platform::makeDirsPrivate(dir);
  auto file = platform::AppendFile::open(dir / "halvergan.log");
  FileLogger& logger = fileLogger();
  std::lock_guard lock(logger.mu);
  if (!file) {
    logger.file.reset();
    return;
  }
  // The size is checked only here, at open: a file over 5 MiB is emptied before use.
  if ((*file)->size() > kMaxLogBytes) (*file)->truncate();
  logger.file = std::move(*file);
}

void closeLogFile() {
  FileLogger& logger = fileLogger();
  std::lock_guard lock(logger.mu);
  logger.file.reset();
}

void logf(std::string_view message) {
  ring().add(message);
  FileLogger& logger = fileLogger();
  auto t = platform::localNow();
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%04d/%02d/%02d %02d:%02d:%02d ", t.year, t.month, t.day, t.hour, t.minute,
                t.second);
  std::string line = stamp;
  line.append(message);
  if (line.empty() || line.back() != '\n') line += '\n';
  std::lock_guard lock(logger.mu);
  if (logger.file) logger.file->write(line);
}

}  // namespace hv
