/*
 * Implements the Windows side of the platform file layer. It creates folders, writes, copies,
 * replaces, links, removes and reads files, sets modification times, resolves final paths and
 * keeps an append-only file. Folder creation, writes, flushes, renames, links and deletes first
 * ask the fault seam through allowed(), which can make them fail with a chosen system code. Once
 * the real call has succeeded, they report back with faults::after. Writes go through writeAll and
 * then finishFile, which closes the handle on every path, so callers never close it themselves.
 * Errors come from the thread's last error, so it must be read before any later call can overwrite
 * it.
 */
#include <algorithm>

#include "platform/fault_points.h"
#include "platform/fs.h"
#include "platform/windows/wide.h"

namespace hv::platform {

namespace {

// Builds a failure that names the operation and the path and ends with the text of the current
// last error, so it must be called before anything else can change that error.
std::unexpected<Error> lastError(const std::string& what, const fs::path& p) {
  return fail(what + " " + pathText(p) + ": " + systemMessage(GetLastError()));
}

// An open file that only grows at its end. It owns its handle and closes it on destruction, and it
// keeps the path only so truncate can reopen the file.
class WinAppendFile : public AppendFile {
 public:
  WinAppendFile(HANDLE h, fs::path path) : h_(h), path_(std::move(path)) {}
  ~WinAppendFile() override { CloseHandle(h_); }
  int64_t size() override {
    LARGE_INTEGER n{};
    // If the size query fails, the result is 0, the same as for an empty file.
    return GetFileSizeEx(h_, &n) ? n.QuadPart : 0;
  }
  void truncate() override {
    // The handle has append-only rights (so every write lands at the end); cutting the
    // file needs a second handle with write access.
    HANDLE w = CreateFileW(path_.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    // If the second handle cannot be opened, the file is left as it was and nothing is reported.
    if (w == INVALID_HANDLE_VALUE) return;
    // A zeroed end-of-file position sets the length to 0, emptying the file.
    FILE_END_OF_FILE_INFO eof{};
    SetFileInformationByHandle(w, FileEndOfFileInfo, &eof, sizeof eof);
    CloseHandle(w);
  }
  void write(std::string_view data) override {
    while (!data.empty()) {
      DWORD n = 0;
      // WriteFile may take fewer bytes than asked, so the loop writes the rest; a failure or a
      // zero-byte write ends the loop with the remaining bytes unwritten.
      if (!WriteFile(h_, data.data(), static_cast<DWORD>(data.size()), &n, nullptr) || n == 0) return;
      data.remove_prefix(n);
    }
  }

 private:
  HANDLE h_;
  fs::path path_;
};

}  // namespace

namespace {

using faults::Op;

// False with the last error set when the fault seam makes this call fail.
bool allowed(Op op) {
  if (int code = faults::before(op); code != 0) {
    // The injected code becomes the last error, so lastError reports it just like a real system
    // failure.
    SetLastError(static_cast<DWORD>(code));
    return false;
  }
  return true;
}

bool writeAll(HANDLE h, std::string_view data) {
  while (!data.empty()) {
    if (!allowed(Op::write)) return false;
    // Each call is capped at 1 GiB (1 << 30 bytes) to fit a DWORD. A 3 GiB buffer therefore goes
    // out in at least three calls, and each call is checked against the fault seam.
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(data.size(), 1u << 30));
    DWORD n = 0;
    // A zero-byte write counts as failure, so the loop cannot spin forever.
    if (!WriteFile(h, data.data(), chunk, &n, nullptr) || n == 0) return false;
    faults::after(Op::write);
    data.remove_prefix(n);
  }
  return true;
}

bool flushFile(HANDLE h) {
  // When flushing to disk is switched off, the flush is skipped and counts as success.
  if (!flushToDisk()) return true;
  if (!allowed(Op::flush) || !FlushFileBuffers(h)) return false;
  faults::after(Op::flush);
  return true;
}

// Writes data into a file opened for writing, flushes and closes it; on failure the
// error names the file and the handle is closed.
Status finishFile(HANDLE h, const fs::path& file, std::string_view data) {
  if (!writeAll(h, data)) {
    // The error is captured before CloseHandle, which could change the last error.
    auto err = lastError("write", file);
    CloseHandle(h);
    return err;
  }
  if (!flushFile(h)) {
    auto err = lastError("flush", file);
    CloseHandle(h);
    return err;
  }
  // A failed close is still reported as a failure of the whole write.
  if (!CloseHandle(h)) return lastError("close", file);
  return ok();
}

}  // namespace

// Creates dir and any missing parents, parent first by recursion; an empty path or an existing
// folder succeeds at once.
Status makeDirsPrivate(const fs::path& dir) {
  if (dir.empty()) return ok();
  std::error_code ec;
  if (fs::is_directory(dir, ec)) return ok();
  // The parent_path() != dir test stops the recursion at a root such as C:\, whose parent is
  // itself.
  if (dir.has_parent_path() && dir.parent_path() != dir) {
    if (auto s = makeDirsPrivate(dir.parent_path()); !s) return s;
  }
  if (!allowed(Op::mkdir)) return lastError("mkdir", dir);
  if (CreateDirectoryW(dir.c_str(), nullptr)) {
    faults::after(Op::mkdir);
  } else if (GetLastError() != ERROR_ALREADY_EXISTS) {
    return lastError("mkdir", dir);
  }
  if (!fs::is_directory(dir, ec)) return fail("mkdir " + pathText(dir) + ": not a directory");
  return ok();
}

// The mode has no effect here; every folder is made as makeDirsPrivate makes it.
Status makeDirs(const fs::path& dir, unsigned /*mode*/) { return makeDirsPrivate(dir); }

// Returns true when the file was written, false when something already existed at the path, and an
// error otherwise.
Result<bool> writeNewFile(const fs::path& file, std::string_view data) {
  // CREATE_NEW makes the existence check and the creation one step, so two writers cannot both
  // create the file.
  HANDLE h = CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD err = GetLastError();
    if (err == ERROR_FILE_EXISTS || err == ERROR_ALREADY_EXISTS) return false;
    return fail("open " + pathText(file) + ": " + systemMessage(err));
  }
  if (auto s = finishFile(h, file, data); !s) {
    (void)removeFile(file);
    return std::unexpected(s.error());
  }
  return true;
}

// Copies the content of from into to, replacing any existing target, in 64 KiB reads. The target
// is then flushed and closed through finishFile with no further data.
Status copyFileBytes(const fs::path& from, const fs::path& to) {
  HANDLE in = CreateFileW(from.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (in == INVALID_HANDLE_VALUE) return lastError("open", from);
  HANDLE out = CreateFileW(to.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (out == INVALID_HANDLE_VALUE) {
    auto err = lastError("open", to);
    CloseHandle(in);
    return err;
  }
  Status result = ok();
  char buf[65536];
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(in, buf, sizeof buf, &n, nullptr)) {
      result = lastError("read", from);
      break;
    }
    // A successful read of 0 bytes marks the end of the source.
    if (n == 0) break;
    if (!writeAll(out, std::string_view(buf, n))) {
      result = lastError("write", to);
      break;
    }
  }
  // The source is closed on every path. The target is closed here on failure, or by finishFile on
  // success.
  CloseHandle(in);
  if (!result) {
    CloseHandle(out);
    return result;
  }
  return finishFile(out, to, {});
}

Status writeFilePrivate(const fs::path& file, std::string_view data) {
  // CREATE_ALWAYS replaces any existing file, emptying it before the new data goes in.
  HANDLE h = CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return lastError("open", file);
  return finishFile(h, file, data);
}

Status replaceFile(const fs::path& from, const fs::path& to) {
  // Virus scanners, indexers and editors open files for a moment without letting them be
  // replaced; such a refusal passes, so it is tried again a few times.
  const DWORD flags = MOVEFILE_REPLACE_EXISTING | (flushToDisk() ? MOVEFILE_WRITE_THROUGH : 0);
  for (int attempt = 0;; ++attempt) {
    // A failure injected by the seam reaches the same retry test, so an injected access-denied
    // code is retried like a real one.
    if (allowed(Op::rename) && MoveFileExW(from.c_str(), to.c_str(), flags)) {
      faults::after(Op::rename);
      return ok();
    }
    const DWORD err = GetLastError();
    // Any other error ends at once. These two give up after attempt 20, which is 21 tries with
    // about one second of 50 ms sleeps between them.
    if ((err != ERROR_ACCESS_DENIED && err != ERROR_SHARING_VIOLATION) || attempt == 20) {
      return fail("rename " + pathText(from) + ": " + systemMessage(err));
    }
    Sleep(50);
  }
}

Status linkFile(const fs::path& existing, const fs::path& link) {
  // CreateHardLinkW takes the new name first; the error message names the existing file.
  if (!allowed(Op::link) || !CreateHardLinkW(link.c_str(), existing.c_str(), nullptr)) {
    return lastError("link", existing);
  }
  faults::after(Op::link);
  return ok();
}

Status removeFile(const fs::path& file) {
  if (!allowed(Op::remove)) return lastError("delete", file);
  if (!DeleteFileW(file.c_str())) {
    const DWORD err = GetLastError();
    // A file that is already gone counts as removed, so repeated cleanup succeeds.
    if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND) return ok();
    return fail("delete " + pathText(file) + ": " + systemMessage(err));
  }
  faults::after(Op::remove);
  return ok();
}

// Returns success without touching the folder.
Status flushFolder(const fs::path& /*dir*/) { return ok(); }

namespace faults {

// Maps each injected fault to the Windows error code it imitates; allowed() then puts that code
// into the last error.
int systemCode(Fault fault) {
  switch (fault) {
    case Fault::diskFull:
      return ERROR_DISK_FULL;
    case Fault::accessDenied:
      return ERROR_ACCESS_DENIED;
    case Fault::ioError:
      return ERROR_IO_DEVICE;
  }
  // A value outside the listed cases falls back to the I/O device error.
  return ERROR_IO_DEVICE;
}

// Gives the same wording a real failure with that code would show.
std::string reason(Fault fault) { return systemMessage(static_cast<DWORD>(systemCode(fault))); }

void endProcessNow() {
  // Ends the process at once with kKilledStatus, running no destructors; the endless sleep keeps
  // the function from ever returning.
  TerminateProcess(GetCurrentProcess(), kKilledStatus);
  for (;;) Sleep(INFINITE);
}

}  // namespace faults

// Reads the whole file into memory in 64 KiB pieces. The share flags let other processes read,
// write or delete it meanwhile.
Result<std::string> readFileBytes(const fs::path& file) {
  HANDLE h = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return lastError("open", file);
  std::string out;
  char buf[65536];
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(h, buf, sizeof buf, &n, nullptr)) {
      auto err = lastError("read", file);
      CloseHandle(h);
      return err;
    }
    if (n == 0) break;
    out.append(buf, n);
  }
  CloseHandle(h);
  return out;
}

Status setModifiedTime(const fs::path& p, std::chrono::system_clock::time_point when) {
  // Directories open only with backup semantics, which the standard library does not ask for.
  HANDLE h = CreateFileW(p.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return lastError("cannot open", p);
  // FILETIME counts 100 ns steps from 1601-01-01.
  constexpr int64_t kUnixEpochIn1601Steps = 116444736000000000;
  // Example: the Unix epoch itself gives 0 / 100 plus the offset, which is exactly the offset; one
  // second later adds 10,000,000 steps.
  const int64_t steps =
      std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch()).count() / 100 + kUnixEpochIn1601Steps;
  // FILETIME stores the 64-bit count as a low and a high 32-bit half.
  FILETIME ft{static_cast<DWORD>(steps & 0xFFFFFFFF), static_cast<DWORD>(static_cast<uint64_t>(steps) >> 32)};
  // Null creation and access times leave those two unchanged; only the last-write time is set.
  const bool set = SetFileTime(h, nullptr, nullptr, &ft);
  // The error is read before CloseHandle can replace it.
  const DWORD err = GetLastError();
  CloseHandle(h);
  if (!set) return fail("cannot set the time of " + pathText(p) + ": " + systemMessage(err));
  return ok();
}

Result<fs::path> realPath(const fs::path& p) {
  // Opening the path follows links and junctions; the handle then knows the final path.
  HANDLE h = CreateFileW(p.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return lastError("resolve", p);
  std::wstring buf(MAX_PATH, L'\0');
  const DWORD flags = FILE_NAME_NORMALIZED | VOLUME_NAME_DOS;
  // When MAX_PATH is too small, the call returns the needed size including the terminator, so the
  // buffer grows and the call is repeated.
  DWORD n = GetFinalPathNameByHandleW(h, buf.data(), static_cast<DWORD>(buf.size()), flags);
  if (n >= buf.size()) {
    buf.resize(n + 1);
    n = GetFinalPathNameByHandleW(h, buf.data(), static_cast<DWORD>(buf.size()), flags);
  }
  DWORD err = GetLastError();
  CloseHandle(h);
  // Zero means failure; a size that still does not fit is treated as failure too.
  if (n == 0 || n >= buf.size()) return fail("resolve " + pathText(p) + ": " + systemMessage(err));
  buf.resize(n);
  // The answer carries the \\?\ prefix; give back the ordinary form of the path.
  if (buf.starts_with(L"\\\\?\\UNC\\")) {
    // Example: \\?\UNC\server\share drops its first 8 characters and gets two backslashes back,
    // becoming \\server\share.
    buf = L"\\\\" + buf.substr(8);
  } else if (buf.starts_with(L"\\\\?\\")) {
    // Example: \\?\C:\work becomes C:\work.
    buf = buf.substr(4);
  }
  return fs::path(buf);
}

Result<std::unique_ptr<AppendFile>> AppendFile::open(const fs::path& file) {
  // Opens or creates the file with append-only rights. Attribute reading is added because size()
  // needs it.
  HANDLE h = CreateFileW(file.c_str(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return lastError("open", file);
  return std::unique_ptr<AppendFile>(new WinAppendFile(h, file));
}

}  // namespace hv::platform
