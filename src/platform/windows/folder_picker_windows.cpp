/*
 * Shows a folder-choice dialog by running Windows PowerShell hidden with a short Forms script and
 * reading the chosen path from its standard output. The child writes into an anonymous pipe whose
 * read end stays in this process, and its input and error go to NUL. Output is read until the pipe
 * closes, then the exit status is checked; since the script writes only after OK, an empty result
 * means the dialog was cancelled.
 */
#include <windows.h>

#include <string>
#include <vector>

#include "platform/folder_picker.h"
#include "platform/process.h"
#include "platform/windows/command_line.h"
#include "platform/windows/wide.h"

namespace hv::platform {

namespace {

constexpr const char* kScript =
    "Add-Type -AssemblyName System.Windows.Forms; $d=New-Object System.Windows.Forms.FolderBrowserDialog; "
    "$d.Description='Choose a project folder for Halvergan'; "
    "if($d.ShowDialog() -eq 'OK'){[Console]::Out.Write($d.SelectedPath)}";

struct Handle {
  HANDLE h = nullptr;
  Handle() = default;
  // CreateFileW reports failure as INVALID_HANDLE_VALUE; storing nullptr instead lets one check
  // cover both kinds of empty handle.
  explicit Handle(HANDLE v) : h(v == INVALID_HANDLE_VALUE ? nullptr : v) {}
  ~Handle() {
    if (h) CloseHandle(h);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
};

Result<std::string> failWith(const std::string& what, DWORD code) { return fail(what + ": " + systemMessage(code)); }

// Windows PowerShell writes to a pipe in the system's ANSI code page unless told otherwise.
std::string toUtf8(const std::string& bytes) {
  int size = static_cast<int>(bytes.size());
  // Valid UTF-8 is returned as it is; otherwise the bytes are read in the ANSI code page. Empty
  // output fails this test and converts to an empty string below.
  if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(), size, nullptr, 0) > 0) return bytes;
  int n = MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  std::wstring w(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), w.data(), n);
  return narrow(w);
}

}  // namespace

Result<std::string> runFolderDialog() {
  auto exe = findProgram("powershell", fs::path());
  if (!exe) return std::unexpected(exe.error());
  std::wstring cmdline = quoteArgument(L"powershell");
  // The Forms dialog needs a single-threaded apartment, hence -STA.
  for (const char* a : {"-NoProfile", "-STA", "-Command", kScript}) cmdline += L" " + quoteArgument(widen(a));

  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return failWith("pipe", GetLastError());
  Handle ours(readEnd), theirs(writeEnd);
  // Only the write end may be inherited; an inherited read end in the child would be one more
  // handle on the pipe.
  SetHandleInformation(ours.h, HANDLE_FLAG_INHERIT, 0);
  Handle nul(CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                         OPEN_EXISTING, 0, nullptr));
  if (!nul.h) return failWith("open NUL", GetLastError());

  PROCESS_INFORMATION pi{};
  if (DWORD err = createHiddenProcess(exe->wstring(), cmdline, nul.h, theirs.h, nul.h, 0, nullptr, nullptr, pi)) {
    return failWith("start powershell", err);
  }
  Handle process(pi.hProcess), thread(pi.hThread);
  CloseHandle(theirs.h);  // so that the read below ends when the child does
  theirs.h = nullptr;

  std::string text;
  char buf[4096];
  DWORD n = 0;
  while (ReadFile(ours.h, buf, sizeof buf, &n, nullptr) && n > 0) text.append(buf, n);
  WaitForSingleObject(process.h, INFINITE);
  DWORD code = 0;
  if (!GetExitCodeProcess(process.h, &code)) return failWith("wait for powershell", GetLastError());
  if (code != 0) return fail("powershell ended with status " + std::to_string(code));
  return toUtf8(text);
}

}  // namespace hv::platform
