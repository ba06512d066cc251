#pragma once
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "common/paths.h"
#include "common/result.h"

namespace hv::platform {

// Creates the directory and its parents, owner-only (0700) where the system has modes.
Status makeDirsPrivate(const fs::path& dir);
// Creates or truncates the file and writes data, owner-only (0600) where the system has modes.
Status writeFilePrivate(const fs::path& file, std::string_view data);
// Renames from onto to, replacing to when it exists; the folder of to is flushed. On Windows a replacement that another
// program's open handle holds up for a moment is tried again for up to a second.
Status replaceFile(const fs::path& from, const fs::path& to);
// The whole file's bytes. On Windows the file is opened so that it can be replaced or
// deleted while it is read (a save by another process is never held up by this read).
Result<std::string> readFileBytes(const fs::path& file);

// Creates the directory and its parents with the given mode (less the umask) where the
// system has modes.
Status makeDirs(const fs::path& dir, unsigned mode);
// Creates file, owner-only (0600) where the system has modes, and writes data, but only
// when nothing exists at that name: false when the name is taken. When writing or closing
// fails, the new file is removed and the error returned.
Result<bool> writeNewFile(const fs::path& file, std::string_view data);
// Copies the bytes of from into to, which is created owner-only (0600) or emptied. When
// copying fails the partial copy stays.
Status copyFileBytes(const fs::path& from, const fs::path& to);

// A second name (a hard link) for an existing file.
Status linkFile(const fs::path& existing, const fs::path& link);
// Deletes a file; one that is already gone is not an error.
Status removeFile(const fs::path& file);
// Makes the entries of a folder (files made, renamed or deleted in it) reach the disk.
// Nothing to do on Windows, where renames are written through instead.
Status flushFolder(const fs::path& dir);

// Whether the functions above that write a file flush it to the disk before they return
// (and replaceFile, makeDirs and copyFileBytes the folder too), so that a save that
// reported success survives a power cut. On unless a benchmark turns it off to measure
// what it costs.
void setFlushToDisk(bool on);
bool flushToDisk();

// Sets the last-modified time of a file or directory.
Status setModifiedTime(const fs::path& p, std::chrono::system_clock::time_point when);

// The path with every symbolic link (and, on Windows, junction) resolved, absolute and
// clean. Fails when the path does not exist or cannot be resolved.
Result<fs::path> realPath(const fs::path& p);

// A file opened for appending that other processes may append to at the same time;
// every write goes to the file's current end.
class AppendFile {
 public:
  static Result<std::unique_ptr<AppendFile>> open(const fs::path& file);
  virtual ~AppendFile() = default;
  virtual int64_t size() = 0;
  virtual void truncate() = 0;
  virtual void write(std::string_view data) = 0;
};

}  // namespace hv::platform
