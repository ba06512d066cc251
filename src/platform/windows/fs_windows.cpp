#include <algorithm>

#include "platform/fs.h"
#include "platform/windows/wide.h"

namespace hv::platform {

namespace {

std::unexpected<Error> lastError(const std::string& what, const fs::path& p) {
  return fail(what + " " + pathText(p) + ": " + systemMessage(GetLastError()));
}

class WinAppendFile : public AppendFile {
 public:
  WinAppendFile(HANDLE h, fs::path path) : h_(h), path_(std::move(path)) {}
  ~WinAppendFile() override { CloseHandle(h_); }
  int64_t size() override {
    LARGE_INTEGER n{};
    return GetFileSizeEx(h_, &n) ? n.QuadPart : 0;
  }
  void truncate() override {
    // The handle has append-only rights (so every write lands at the end); cutting the
    // file needs a second handle with write access.
    HANDLE w = CreateFileW(path_.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (w == INVALID_HANDLE_VALUE) return;
    FILE_END_OF_FILE_INFO eof{};
    SetFileInformationByHandle(w, FileEndOfFileInfo, &eof, sizeof eof);
    CloseHandle(w);
  }
  void write(std::string_view data) override {
    while (!data.empty()) {
      DWORD n = 0;
      if (!WriteFile(h_, data.data(), static_cast<DWORD>(data.size()), &n, nullptr) || n == 0) return;
      data.remove_prefix(n);
    }
  }

 private:
  HANDLE h_;
  fs::path path_;
};

}  // namespace

Status makeDirsPrivate(const fs::path& dir) {
  if (dir.empty()) return ok();
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return fail("mkdir " + pathText(dir) + ": " + ec.message());
  return ok();
}

Status makeDirs(const fs::path& dir, unsigned /*mode*/) { return makeDirsPrivate(dir); }

namespace {

bool writeAll(HANDLE h, std::string_view data) {
  while (!data.empty()) {
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(data.size(), 1u << 30));
    DWORD n = 0;
    if (!WriteFile(h, data.data(), chunk, &n, nullptr) || n == 0) return false;
    data.remove_prefix(n);
  }
  return true;
}

}  // namespace

Result<bool> writeNewFile(const fs::path& file, std::string_view data) {
  HANDLE h = CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD err = GetLastError();
    if (err == ERROR_FILE_EXISTS || err == ERROR_ALREADY_EXISTS) return false;
    return fail("open " + pathText(file) + ": " + systemMessage(err));
  }
  if (!writeAll(h, data)) {
    auto err = lastError("write", file);
    CloseHandle(h);
    DeleteFileW(file.c_str());
    return err;
  }
  if (!CloseHandle(h)) {
    auto err = lastError("close", file);
    DeleteFileW(file.c_str());
    return err;
  }
  return true;
}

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
    if (n == 0) break;
    if (!writeAll(out, std::string_view(buf, n))) {
      result = lastError("write", to);
      break;
    }
  }
  CloseHandle(in);
  if (!result) {
    CloseHandle(out);
    return result;
  }
  if (!CloseHandle(out)) return lastError("close", to);
  return ok();
}

Status writeFilePrivate(const fs::path& file, std::string_view data) {
  HANDLE h = CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return lastError("open", file);
  while (!data.empty()) {
    DWORD n = 0;
    if (!WriteFile(h, data.data(), static_cast<DWORD>(data.size()), &n, nullptr) || n == 0) {
      auto err = lastError("write", file);
      CloseHandle(h);
      return err;
    }
    data.remove_prefix(n);
  }
  CloseHandle(h);
  return ok();
}

Status replaceFile(const fs::path& from, const fs::path& to) {
  // Virus scanners, indexers and editors open files for a moment without letting them be
  // replaced; such a refusal passes, so it is tried again a few times.
  for (int attempt = 0;; ++attempt) {
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return ok();
    const DWORD err = GetLastError();
    if ((err != ERROR_ACCESS_DENIED && err != ERROR_SHARING_VIOLATION) || attempt == 20) {
      return fail("rename " + pathText(from) + ": " + systemMessage(err));
    }
    Sleep(50);
  }
}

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
  const int64_t steps =
      std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch()).count() / 100 + kUnixEpochIn1601Steps;
  FILETIME ft{static_cast<DWORD>(steps & 0xFFFFFFFF), static_cast<DWORD>(static_cast<uint64_t>(steps) >> 32)};
  const bool set = SetFileTime(h, nullptr, nullptr, &ft);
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
  DWORD n = GetFinalPathNameByHandleW(h, buf.data(), static_cast<DWORD>(buf.size()), flags);
  if (n >= buf.size()) {
    buf.resize(n + 1);
    n = GetFinalPathNameByHandleW(h, buf.data(), static_cast<DWORD>(buf.size()), flags);
  }
  DWORD err = GetLastError();
  CloseHandle(h);
  if (n == 0 || n >= buf.size()) return fail("resolve " + pathText(p) + ": " + systemMessage(err));
  buf.resize(n);
  // The answer carries the \\?\ prefix; give back the ordinary form of the path.
  if (buf.starts_with(L"\\\\?\\UNC\\")) {
    buf = L"\\\\" + buf.substr(8);
  } else if (buf.starts_with(L"\\\\?\\")) {
    buf = buf.substr(4);
  }
  return fs::path(buf);
}

Result<std::unique_ptr<AppendFile>> AppendFile::open(const fs::path& file) {
  HANDLE h = CreateFileW(file.c_str(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return lastError("open", file);
  return std::unique_ptr<AppendFile>(new WinAppendFile(h, file));
}

}  // namespace hv::platform
