#include "platform/fs.h"
#include "platform/links.h"
#include "platform/windows/wide.h"

namespace hv::platform {

namespace {

bool usable(std::string_view path) { return !path.empty() && path.find('\0') == std::string_view::npos; }

}  // namespace

Presence entryPresence(std::string_view path) {
  if (!usable(path)) return Presence::unknown;
  // GetFileAttributesW reports a link itself, not what it points to.
  if (GetFileAttributesW(widen(path).c_str()) != INVALID_FILE_ATTRIBUTES) return Presence::present;
  switch (GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_DIRECTORY:
      return Presence::absent;
    default:
      return Presence::unknown;
  }
}

bool isLink(std::string_view path) {
  if (!usable(path)) return false;
  std::wstring w = widen(path);
  DWORD attrs = GetFileAttributesW(w.c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES || !(attrs & FILE_ATTRIBUTE_REPARSE_POINT)) return false;
  // Only reparse points that stand for another name redirect a path; others (cloud
  // placeholders, deduplicated files) are ordinary files.
  WIN32_FIND_DATAW fd{};
  HANDLE h = FindFirstFileW(w.c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) return true;
  FindClose(h);
  return IsReparseTagNameSurrogate(fd.dwReserved0) != 0;
}

Result<std::string> resolveLinks(std::string_view path) {
  if (!usable(path)) return fail("resolve: not a usable path");
  // Built from and read back as UTF-16 directly: the conversions of fs::path throw on
  // text they cannot convert.
  auto real = realPath(fs::path(widen(path)));
  if (!real) return std::unexpected(real.error());
  return narrow(real->native());
}

Status makeSymlink(std::string_view target, std::string_view link, bool targetIsFolder) {
  if (!usable(target) || !usable(link)) return fail("symlink: not a usable path");
  DWORD flags = SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE | (targetIsFolder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0);
  std::wstring at = widen(link);
  if (!CreateSymbolicLinkW(at.c_str(), widen(target).c_str(), flags)) {
    return fail("symlink " + std::string(link) + ": " + systemMessage(GetLastError()));
  }
  // Some systems (Wine) report success without making anything.
  DWORD attrs = GetFileAttributesW(at.c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES || !(attrs & FILE_ATTRIBUTE_REPARSE_POINT)) {
    return fail("symlink " + std::string(link) + ": symbolic links are not supported here");
  }
  return ok();
}

}  // namespace hv::platform
