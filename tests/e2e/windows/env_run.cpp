// env_run [--no-input] NAME=VALUE... -- PROGRAM ARGS...: runs PROGRAM with those environment variables
// set and returns its exit code. Wine gives every program started from Linux its own
// APPDATA (the prefix's), so the end-to-end test sets the application directory this way;
// a Windows parent's environment does reach its children. The program runs in a job that
// ends with this process, so that ending env_run from Linux ends the program too.
#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "platform/windows/command_line.h"

int main() {
  int argc = 0;
  LPWSTR* wargv = CommandLineToArgvW(GetCommandLineW(), &argc);
  std::vector<std::wstring> args(wargv, wargv + argc);
  size_t i = 1;
  bool noInput = false;  // --no-input: the program gets no standard input handle at all
  for (; i < args.size() && args[i] != L"--"; ++i) {
    if (args[i] == L"--no-input") {
      noInput = true;
      continue;
    }
    size_t eq = args[i].find(L'=');
    if (eq == std::wstring::npos || eq == 0) return 125;
    SetEnvironmentVariableW(args[i].substr(0, eq).c_str(), args[i].substr(eq + 1).c_str());
  }
  if (i + 1 >= args.size()) return 125;
  std::wstring line;
  for (size_t k = i + 1; k < args.size(); ++k) line += (line.empty() ? L"" : L" ") + hv::platform::quoteArgument(args[k]);

  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = noInput ? nullptr : GetStdHandle(STD_INPUT_HANDLE);
  si.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  HANDLE job = CreateJobObjectW(nullptr, nullptr);
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (job) SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED, nullptr, nullptr, &si, &pi)) {
    return 126;
  }
  if (job) AssignProcessToJobObject(job, pi.hProcess);
  ResumeThread(pi.hThread);
  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = 1;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return static_cast<int>(code);
}
