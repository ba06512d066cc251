// A small Windows program that the command runner's tests start: under Wine only Windows
// programs give usable process handles. The first argument picks what it does.
#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

namespace {

std::string narrow(const std::wstring& w) {
  if (w.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  std::string s(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
  return s;
}

void put(DWORD stream, const std::string& s) {
  DWORD n = 0;
  WriteFile(GetStdHandle(stream), s.data(), static_cast<DWORD>(s.size()), &n, nullptr);
}

std::wstring ownPath() {
  std::wstring p(32768, L'\0');
  p.resize(GetModuleFileNameW(nullptr, p.data(), static_cast<DWORD>(p.size())));
  return p;
}

}  // namespace

int main() {
  int argc = 0;
  LPWSTR* wargv = CommandLineToArgvW(GetCommandLineW(), &argc);
  std::vector<std::wstring> args(wargv, wargv + argc);
  if (args.size() < 2) return 100;
  const std::wstring& mode = args[1];

  if (mode == L"print") {  // print <count>: that many 'x' on standard output
    size_t left = std::stoull(args.at(2));
    std::string chunk(4096, 'x');
    while (left > 0) {
      size_t n = left < chunk.size() ? left : chunk.size();
      put(STD_OUTPUT_HANDLE, chunk.substr(0, n));
      left -= n;
    }
    return 0;
  }
  if (mode == L"interleave") {
    put(STD_OUTPUT_HANDLE, "a");
    put(STD_ERROR_HANDLE, "b");
    put(STD_OUTPUT_HANDLE, "c");
    put(STD_ERROR_HANDLE, "d");
    return 0;
  }
  if (mode == L"exit") return std::stoi(args.at(2));
  if (mode == L"sleep") {
    Sleep(static_cast<DWORD>(std::stoul(args.at(2))));
    return 0;
  }
  if (mode == L"env") {  // env NAME...: NAME=value or NAME unset, one a line
    for (size_t i = 2; i < args.size(); ++i) {
      std::wstring value(32768, L'\0');
      DWORD n = GetEnvironmentVariableW(args[i].c_str(), value.data(), static_cast<DWORD>(value.size()));
      put(STD_OUTPUT_HANDLE, narrow(args[i]) + (n == 0 ? " unset" : "=" + narrow(value.substr(0, n))) + "\n");
    }
    return 0;
  }
  if (mode == L"args") {  // each further argument in brackets, one a line
    for (size_t i = 2; i < args.size(); ++i) put(STD_OUTPUT_HANDLE, "[" + narrow(args[i]) + "]\n");
    return 0;
  }
  if (mode == L"cwd") {
    std::wstring dir(32768, L'\0');
    dir.resize(GetCurrentDirectoryW(static_cast<DWORD>(dir.size()), dir.data()));
    put(STD_OUTPUT_HANDLE, narrow(dir) + "\n");
    return 0;
  }
  if (mode == L"stdin") {  // the number of bytes on standard input
    char buf[4096];
    DWORD n = 0;
    size_t total = 0;
    while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buf, sizeof buf, &n, nullptr) && n > 0) total += n;
    put(STD_OUTPUT_HANDLE, std::to_string(total) + "\n");
    return 0;
  }
  if (mode == L"tree") {  // tree <pidfile> <ms>: starts a sleeping copy, writes its id, sleeps
    std::wstring cmd = L"\"" + ownPath() + L"\" sleep " + args.at(3);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(ownPath().c_str(), cmd.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                        &si, &pi)) {
      return 101;
    }
    std::string pid = std::to_string(pi.dwProcessId) + "\n";
    HANDLE f = CreateFileW(args.at(2).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD n = 0;
    WriteFile(f, pid.data(), static_cast<DWORD>(pid.size()), &n, nullptr);
    CloseHandle(f);
    put(STD_OUTPUT_HANDLE, "started\n");
    Sleep(static_cast<DWORD>(std::stoul(args.at(3))));
    return 0;
  }
  if (mode == L"alive") {  // alive <pid>: 0 when it still runs three seconds later, else 1
    HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(std::stoul(args.at(2))));
    if (h == nullptr) return 1;
    DWORD r = WaitForSingleObject(h, 3000);
    CloseHandle(h);
    return r == WAIT_TIMEOUT ? 0 : 1;
  }
  return 102;
}
