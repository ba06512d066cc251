/*
 * Starts programs with no visible window, either leaving them to run or waiting for their exit
 * code, and opens web addresses through the system handler. findProgram resolves the name to a
 * file, and startHidden quotes the command line and creates the process. The two public calls
 * differ only in what they do with the returned handles.
 */
#include <windows.h>

#include "platform/env.h"
#include "platform/launch.h"
#include "platform/windows/command_line.h"
#include "platform/windows/wide.h"

namespace hv::platform {

namespace {

bool isFile(const std::wstring& path) {
  DWORD attrs = GetFileAttributesW(path.c_str());
  return attrs != INVALID_FILE_ATTRIBUTES && !(attrs & FILE_ATTRIBUTE_DIRECTORY);
}

// The system directory first, then PATH; never the working directory, so that a
// program of the same name planted in a project folder is not started instead.
Result<std::wstring> findProgram(const std::string& program) {
  std::wstring name = widen(program);
  // A name holding a slash, backslash or colon is used as given, with no search and no added
  // extension.
  if (name.find_first_of(L"\\/:") != std::wstring::npos) {
    if (isFile(name)) return name;
    return fail(program + ": file not found");
  }
  // A name with a dot is first tried as it stands; every name is then tried with .exe and then
  // .com.
  bool hasExt = name.find(L'.') != std::wstring::npos;
  std::vector<std::wstring> dirs;
  wchar_t sys[MAX_PATH];
  UINT n = GetSystemDirectoryW(sys, MAX_PATH);
  // The system folder is kept only when its path fit the buffer.
  if (n > 0 && n < MAX_PATH) dirs.emplace_back(sys, n);
  std::wstring path = widen(getEnv("PATH").value_or(""));
  size_t start = 0;
  // The <= reaches the final entry even after a trailing semicolon. Empty entries are skipped, so
  // a PATH of a;;b gives a and b.
  while (start <= path.size()) {
    size_t end = path.find(L';', start);
    if (end == std::wstring::npos) end = path.size();
    std::wstring dir = path.substr(start, end - start);
    if (dir.size() >= 2 && dir.front() == L'"' && dir.back() == L'"') dir = dir.substr(1, dir.size() - 2);
    if (!dir.empty()) dirs.push_back(dir);
    start = end + 1;
  }
  for (const auto& dir : dirs) {
    std::wstring base = dir;
    if (base.back() != L'\\' && base.back() != L'/') base += L'\\';
    base += name;
    if (hasExt && isFile(base)) return base;
    for (const wchar_t* ext : {L".exe", L".com"}) {
      if (isFile(base + ext)) return base + ext;
    }
  }
  return fail(program + ": executable file not found in PATH");
}

Result<PROCESS_INFORMATION> startHidden(const std::string& program, const std::vector<std::string>& args) {
  auto exe = findProgram(program);
  if (!exe) return std::unexpected(exe.error());
  std::wstring line;
  line += quoteArgument(*exe);
  for (const auto& a : args) {
    line += L' ';
    line += quoteArgument(widen(a));
  }
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESHOWWINDOW;
  si.wShowWindow = SW_HIDE;
  PROCESS_INFORMATION pi{};
  // The resolved file is passed as the application so no second search happens. CreateProcessW may
  // modify the command line, so it gets a writable buffer.
  if (!CreateProcessW(exe->c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &si,
                      &pi)) {
    return fail("start " + program + ": " + systemMessage(GetLastError()));
  }
  return pi;
}

}  // namespace

Status launchDetached(const std::string& program, const std::vector<std::string>& args) {
  auto pi = startHidden(program, args);
  if (!pi) return std::unexpected(pi.error());
  // Both handles are closed at once; the child keeps running on its own.
  CloseHandle(pi->hThread);
  CloseHandle(pi->hProcess);
  return ok();
}

Result<int> runHidden(const std::string& program, const std::vector<std::string>& args) {
  auto pi = startHidden(program, args);
  if (!pi) return std::unexpected(pi.error());
  CloseHandle(pi->hThread);
  // Waits with no limit, so a child that never ends blocks the caller.
  WaitForSingleObject(pi->hProcess, INFINITE);
  DWORD code = 0;
  BOOL got = GetExitCodeProcess(pi->hProcess, &code);
  // Read before CloseHandle can change the last error.
  DWORD err = GetLastError();
  CloseHandle(pi->hProcess);
  if (!got) return fail("wait for " + program + ": " + systemMessage(err));
  return static_cast<int>(code);
}

}  // namespace hv::platform

namespace hv::platform {

Status openInBrowser(const std::string& address) {
  // rundll32 with url.dll,FileProtocolHandler hands the address to the program registered for it.
  return launchDetached("rundll32", {"url.dll,FileProtocolHandler", address});
}

}  // namespace hv::platform
