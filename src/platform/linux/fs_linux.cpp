/*
 * Wraps POSIX file calls as Status and Result values whose errors name the step, the path and the
 * strerror text. Each write, flush, mkdir, rename, link and remove first asks the fault seam
 * through allowed() and reports success with faults::after, so injected errors can land at any of
 * those steps. fsync runs only while flushToDisk() holds; new folders, renames and copies then
 * also flush the parent folder so the entry itself is kept. finishFile is the shared tail of the
 * writers: write everything, flush, close.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "platform/fault_points.h"
#include "platform/fs.h"

namespace hv::platform {

namespace {

// Reads errno, so callers build the error before any close() that could overwrite it.
std::unexpected<Error> errnoError(const std::string& what, const fs::path& p) {
  return fail(what + " " + pathText(p) + ": " + std::strerror(errno));
}

using faults::Op;

// False with errno set when the fault seam makes this call fail.
bool allowed(Op op) {
  // faults::before yields a nonzero errno value to inject; putting it in errno lets callers report
  // it exactly as a real failure.
  if (int code = faults::before(op); code != 0) {
    errno = code;
    return false;
  }
  return true;
}

// Writes all of data; false (errno set) when a write fails.
bool writeAll(int fd, std::string_view data) {
  // Partial writes loop: 10000 bytes with a first write of 4096 leave 5904 for the next pass,
  // which asks the fault seam again.
  while (!data.empty()) {
    if (!allowed(Op::write)) return false;
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    // A write of zero bytes also counts as failure, so the loop cannot spin without progress.
    if (n <= 0) return false;
    faults::after(Op::write);
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// fsync when saves are flushed; false (errno set) when it fails.
bool flushFile(int fd) {
  // With flushing off this succeeds without asking the fault seam, so flush faults only fire when
  // flushing is on.
  if (!flushToDisk()) return true;
  if (!allowed(Op::flush)) return false;
  if (::fsync(fd) != 0) return false;
  faults::after(Op::flush);
  return true;
}

// Writes data into a file opened for writing, flushes and closes it; on failure the
// error names the file and the file is closed.
Status finishFile(int fd, const fs::path& file, std::string_view data) {
  // Each failure path builds the error before closing, so the reported errno is the write's or the
  // flush's, not the close's.
  if (!writeAll(fd, data)) {
    auto err = errnoError("write", file);
    ::close(fd);
    return err;
  }
  if (!flushFile(fd)) {
    auto err = errnoError("flush", file);
    ::close(fd);
    return err;
  }
  if (::close(fd) != 0) return errnoError("close", file);
  return ok();
}

// A bare name such as "a.txt" has no parent, so its folder is "." and flushing it opens the
// current directory.
fs::path folderOf(const fs::path& p) { return p.has_parent_path() ? p.parent_path() : fs::path("."); }

// Reads fd to its end, handing each chunk to take; stops at take's first error.
template <class Take>
Status readAll(int fd, const fs::path& file, Take take) {
  // Chunks are views into this stack buffer and are only valid during the take call.
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errnoError("read", file);
    if (n == 0) return ok();
    if (auto s = take(std::string_view(buf, static_cast<size_t>(n))); !s) return s;
  }
}

// Owns the descriptor and closes it on destruction. Errors of truncate and write are dropped, and
// size reports 0 when fstat fails.
class PosixAppendFile : public AppendFile {
 public:
  explicit PosixAppendFile(int fd) : fd_(fd) {}
  ~PosixAppendFile() override { ::close(fd_); }
  int64_t size() override {
    struct stat st {};
    return ::fstat(fd_, &st) == 0 ? st.st_size : 0;
  }
  void truncate() override { (void)::ftruncate(fd_, 0); }
  void write(std::string_view data) override { (void)writeAll(fd_, data); }

 private:
  int fd_;
};

}  // namespace

// Builds missing ancestors first by recursion, so a/b/c makes a, then a/b, then a/b/c. EEXIST is
// tolerated for a folder made meanwhile, and the final check turns a file at the path into an
// error. Only a folder this call made flushes its parent.
Status makeDirs(const fs::path& dir, unsigned mode) {
  if (dir.empty()) return ok();
  std::error_code ec;
  if (fs::is_directory(dir, ec)) return ok();
  // Stops at the root, whose parent is itself, and at a relative name with no parent.
  if (dir.has_parent_path() && dir.parent_path() != dir) {
    if (auto s = makeDirs(dir.parent_path(), mode); !s) return s;
  }
  if (!allowed(Op::mkdir)) return errnoError("mkdir", dir);
  if (::mkdir(dir.c_str(), static_cast<mode_t>(mode)) != 0) {
    if (errno != EEXIST) return errnoError("mkdir", dir);
  } else {
    faults::after(Op::mkdir);
    if (auto s = flushFolder(folderOf(dir)); !s) return s;
  }
  if (!fs::is_directory(dir, ec)) return fail("mkdir " + pathText(dir) + ": not a directory");
  return ok();
}

Status makeDirsPrivate(const fs::path& dir) { return makeDirs(dir, 0700); }

Result<bool> writeNewFile(const fs::path& file, std::string_view data) {
  // O_EXCL makes creation atomic: false means the file already existed and was left untouched. A
  // failed write removes the partial file, ignoring that removal's own error.
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (errno == EEXIST) return false;
    return errnoError("open", file);
  }
  if (auto s = finishFile(fd, file, data); !s) {
    (void)removeFile(file);
    return std::unexpected(s.error());
  }
  return true;
}

Result<std::string> readFileBytes(const fs::path& file) {
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errnoError("open", file);
  std::string out;
  Status read = readAll(fd, file, [&](std::string_view chunk) -> Status {
    out.append(chunk);
    return ok();
  });
  ::close(fd);
  if (!read) return std::unexpected(read.error());
  return out;
}

Status copyFileBytes(const fs::path& from, const fs::path& to) {
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return errnoError("open", from);
  int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (out < 0) {
    auto err = errnoError("open", to);
    ::close(in);
    return err;
  }
  Status result = readAll(in, from, [&](std::string_view chunk) -> Status {
    if (!writeAll(out, chunk)) return errnoError("write", to);
    return ok();
  });
  ::close(in);
  if (!result) {
    ::close(out);
    return result;
  }
  // Nothing left to write: finishFile with empty data only flushes and closes the destination.
  if (auto s = finishFile(out, to, {}); !s) return s;
  return flushFolder(folderOf(to));
}

Status writeFilePrivate(const fs::path& file, std::string_view data) {
  // 0600 applies only when the file is created; an existing file keeps its mode and is truncated.
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return errnoError("open", file);
  return finishFile(fd, file, data);
}

Status replaceFile(const fs::path& from, const fs::path& to) {
  // rename replaces any file at to in one step; the error names from, and to's folder is flushed
  // so the new entry is kept.
  if (!allowed(Op::rename) || ::rename(from.c_str(), to.c_str()) != 0) return errnoError("rename", from);
  faults::after(Op::rename);
  return flushFolder(folderOf(to));
}

Status linkFile(const fs::path& existing, const fs::path& link) {
  if (!allowed(Op::link) || ::link(existing.c_str(), link.c_str()) != 0) return errnoError("link", existing);
  faults::after(Op::link);
  return ok();
}

Status removeFile(const fs::path& file) {
  if (!allowed(Op::remove)) return errnoError("delete", file);
  if (::unlink(file.c_str()) != 0) {
    // A file already missing counts as removed; an injected fault still fails, since the seam is
    // asked before unlink.
    if (errno == ENOENT) return ok();
    return errnoError("delete", file);
  }
  faults::after(Op::remove);
  return ok();
}

Status flushFolder(const fs::path& dir) {
  if (!flushToDisk()) return ok();
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errnoError("flush", dir);
  const bool flushed = flushFile(fd);
  auto err = flushed ? Status(ok()) : Status(errnoError("flush", dir));
  ::close(fd);
  return err;
}

namespace faults {

// Any value outside the listed faults falls back to EIO.
int systemCode(Fault fault) {
  switch (fault) {
    case Fault::diskFull:
      return ENOSPC;
    case Fault::accessDenied:
      return EACCES;
    case Fault::ioError:
      return EIO;
  }
  return EIO;
}

std::string reason(Fault fault) { return std::strerror(systemCode(fault)); }

// SIGKILL cannot be caught or ignored; the pause loop keeps the call from returning before the
// signal lands.
void endProcessNow() {
  ::kill(::getpid(), SIGKILL);
  for (;;) ::pause();
}

}  // namespace faults

Status setModifiedTime(const fs::path& p, std::chrono::system_clock::time_point when) {
  std::error_code ec;
  fs::last_write_time(p, std::chrono::file_clock::from_sys(when), ec);
  if (ec) return fail("cannot set the time of " + pathText(p) + ": " + ec.message());
  return ok();
}

Result<fs::path> realPath(const fs::path& p) {
  std::error_code ec;
  // canonical requires the path to exist and resolves symlinks and dot parts.
  fs::path real = fs::canonical(p, ec);
  if (ec) return fail("resolve " + pathText(p) + ": " + ec.message());
  return real;
}

Result<std::unique_ptr<AppendFile>> AppendFile::open(const fs::path& file) {
  // O_APPEND puts every write at the current end, also after truncate.
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return errnoError("open", file);
  return std::unique_ptr<AppendFile>(new PosixAppendFile(fd));
}

}  // namespace hv::platform
