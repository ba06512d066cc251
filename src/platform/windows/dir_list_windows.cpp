/*
 * Lists a Windows folder's entries with FindFirstFileExW, skipping . and .., and sorts each into
 * file, folder, link or other from its attributes and reparse tag. An ERROR_FILE_NOT_FOUND answer
 * from the first search yields an empty list; any other open or read failure becomes an error
 * naming the folder.
 */
#include "platform/dir_list.h"
#include "platform/windows/wide.h"

namespace hv::platform {

namespace {

EntryKind kindOf(const WIN32_FIND_DATAW& d) {
  if (d.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    // dwReserved0 holds the reparse tag. Links and junctions lead elsewhere; other
    // reparse points (cloud placeholders, deduplicated files) are ordinary entries.
    if (d.dwReserved0 == IO_REPARSE_TAG_SYMLINK || d.dwReserved0 == IO_REPARSE_TAG_MOUNT_POINT) {
      return EntryKind::symlink;
    }
  }
  // Tested after the reparse tag, so a directory junction counts as a link, not a folder.
  if (d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return EntryKind::directory;
  if (d.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) return EntryKind::other;
  return EntryKind::file;
}

}  // namespace

Result<std::vector<DirEntry>> listDirectory(const fs::path& dir) {
  std::wstring pattern = dir.wstring();
  // C:\src becomes C:\src\*, while a path already ending in a separator gets only the *.
  if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L'/') pattern += L'\\';
  pattern += L'*';
  WIN32_FIND_DATAW data{};
  // Basic info skips the short 8.3 names; large fetch asks for bigger batches per call.
  HANDLE h = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr,
                              FIND_FIRST_EX_LARGE_FETCH);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD code = GetLastError();
    if (code == ERROR_FILE_NOT_FOUND) return std::vector<DirEntry>{};
    return fail("open " + pathText(dir) + ": " + systemMessage(code));
  }
  std::vector<DirEntry> out;
  DWORD code = 0;
  for (;;) {
    const wchar_t* n = data.cFileName;
    // Only exactly . and .. are skipped; a name such as .git is kept.
    bool dots = n[0] == L'.' && (n[1] == L'\0' || (n[1] == L'.' && n[2] == L'\0'));
    if (!dots) out.push_back(DirEntry{narrow(n), kindOf(data)});
    if (!FindNextFileW(h, &data)) {
      code = GetLastError();
      break;
    }
  }
  FindClose(h);
  // The loop stops on any FindNextFileW failure; only ERROR_NO_MORE_FILES means the listing is
  // complete.
  if (code != ERROR_NO_MORE_FILES) return fail("read " + pathText(dir) + ": " + systemMessage(code));
  return out;
}

}  // namespace hv::platform
