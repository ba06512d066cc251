/*
 * Lists a directory with opendir and readdir. Each entry's kind comes from the listing's d_type.
 * Only for DT_UNKNOWN is the entry read with fstatat, relative to the open directory and without
 * following links.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "platform/dir_list.h"

namespace hv::platform {

namespace {

EntryKind kindOfMode(mode_t mode) {
  if (S_ISREG(mode)) return EntryKind::file;
  if (S_ISDIR(mode)) return EntryKind::directory;
  if (S_ISLNK(mode)) return EntryKind::symlink;
  return EntryKind::other;
}

EntryKind kindOfDirent(DIR* dir, const dirent* e) {
  switch (e->d_type) {
    case DT_REG: return EntryKind::file;
    case DT_DIR: return EntryKind::directory;
    case DT_LNK: return EntryKind::symlink;
    case DT_UNKNOWN: break;
    default: return EntryKind::other;
  }
  // Some file systems leave the type out of their listings.
  struct stat st {};
  // The name is looked up relative to the descriptor of the directory being read, not by joining
  // it to the path again.
  if (::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return EntryKind::unknown;
  return kindOfMode(st.st_mode);
}

}  // namespace

Result<std::vector<DirEntry>> listDirectory(const fs::path& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return fail("open " + pathText(dir) + ": " + std::strerror(errno));
  std::vector<DirEntry> out;
  for (;;) {
    // readdir returns null both at the end and on an error; resetting errno here lets the check
    // after the loop tell them apart.
    errno = 0;
    const dirent* e = ::readdir(d);
    if (e == nullptr) break;
    const char* n = e->d_name;
    // Only exactly "." and ".." are skipped; a name such as "..x" is kept.
    if (n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0'))) continue;
    out.push_back(DirEntry{std::string(n), kindOfDirent(d, e)});
  }
  // errno is saved before closedir can overwrite it.
  int err = errno;
  ::closedir(d);
  if (err != 0) return fail("read " + pathText(dir) + ": " + std::strerror(err));
  return out;
}

}  // namespace hv::platform
