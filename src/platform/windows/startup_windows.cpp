#include <string>
#include <vector>

#include "platform/startup.h"
#include "platform/windows/command_line.h"
#include "platform/windows/wide.h"

namespace hv::platform {

namespace {

// Runs a console tool with no window, its input and output on the null device, and
// waits for it. Returns its exit status.
Result<DWORD> runHiddenAndWait(const std::wstring& program, const std::vector<std::wstring>& args) {
  std::wstring cmdline;
  for (const auto& a : args) {
    if (!cmdline.empty()) cmdline += L' ';
    cmdline += quoteArgument(a);
  }
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE nul = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                           OPEN_EXISTING, 0, nullptr);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESHOWWINDOW;
  si.wShowWindow = SW_HIDE;
  if (nul != INVALID_HANDLE_VALUE) {
    si.dwFlags |= STARTF_USESTDHANDLES;
    si.hStdInput = si.hStdOutput = si.hStdError = nul;
  }
  PROCESS_INFORMATION pi{};
  BOOL started = CreateProcessW(program.c_str(), cmdline.data(), nullptr, nullptr, nul != INVALID_HANDLE_VALUE,
                                CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi);
  DWORD startError = GetLastError();
  if (nul != INVALID_HANDLE_VALUE) CloseHandle(nul);
  if (!started) return fail("start " + narrow(args.front()) + ": " + systemMessage(startError));
  CloseHandle(pi.hThread);
  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = 1;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hProcess);
  return code;
}

// reg.exe from the system folder: a bare "reg" would also be looked for in the working
// directory, which may be a project folder that the service writes into.
std::wstring regProgram() {
  std::wstring dir(MAX_PATH, L'\0');
  UINT n = GetSystemDirectoryW(dir.data(), static_cast<UINT>(dir.size()));
  if (n == 0 || n >= dir.size()) return L"reg.exe";
  dir.resize(n);
  return dir + L"\\reg.exe";
}

}  // namespace

Status setSignInEntry(bool on, const fs::path& program, std::string_view argument) {
  const std::wstring key = L"HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";
  std::vector<std::wstring> args;
  if (on) {
    std::wstring data = L"\"" + program.wstring() + L"\" " + widen(argument);
    args = {L"reg", L"add", key, L"/v", L"Halvergan", L"/t", L"REG_SZ", L"/d", data, L"/f"};
  } else {
    args = {L"reg", L"delete", key, L"/v", L"Halvergan", L"/f"};
  }
  auto code = runHiddenAndWait(regProgram(), args);
  if (!code) return std::unexpected(code.error());
  if (*code != 0) return fail("reg exited with status " + std::to_string(*code));
  return ok();
}

}  // namespace hv::platform
