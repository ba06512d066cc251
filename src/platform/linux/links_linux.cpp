/*
 * Answers presence and link questions and makes symlinks for text paths through lstat and symlink.
 * Empty paths and paths holding a NUL byte are refused first, since the C calls would end the name
 * at the NUL.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/fs.h"
#include "platform/links.h"

namespace hv::platform {

namespace {

bool usable(std::string_view path) { return !path.empty() && path.find('\0') == std::string_view::npos; }

}  // namespace

Presence entryPresence(std::string_view path) {
  if (!usable(path)) return Presence::unknown;
  std::string p(path);
  struct stat st {};
  // lstat does not follow links, so a dangling symlink counts as present; ENOENT or ENOTDIR mean
  // absent, other errors such as EACCES unknown.
  if (::lstat(p.c_str(), &st) == 0) return Presence::present;
  if (errno == ENOENT || errno == ENOTDIR) return Presence::absent;
  return Presence::unknown;
}

bool isLink(std::string_view path) {
  if (!usable(path)) return false;
  std::string p(path);
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

Result<std::string> resolveLinks(std::string_view path) {
  if (!usable(path)) return fail("resolve: not a usable path");
  auto real = realPath(u8path(path));
  if (!real) return std::unexpected(real.error());
  return pathText(*real);
}

// The flag is ignored here; the target is stored as given and need not exist.
Status makeSymlink(std::string_view target, std::string_view link, bool) {
  if (!usable(target) || !usable(link)) return fail("symlink: not a usable path");
  std::string t(target), l(link);
  if (::symlink(t.c_str(), l.c_str()) != 0) return fail("symlink " + l + ": " + std::strerror(errno));
  return ok();
}

}  // namespace hv::platform
