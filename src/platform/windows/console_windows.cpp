#include <cstdio>

#include "platform/console.h"
#include "platform/windows/wide.h"

#include <shellapi.h>

namespace hv::platform {

namespace {

bool usable(DWORD which) {
  HANDLE h = GetStdHandle(which);
  return h != nullptr && h != INVALID_HANDLE_VALUE && GetFileType(h) != FILE_TYPE_UNKNOWN;
}

}  // namespace

void prepareConsole() {
  // A GUI-subsystem program gets no console. When it was started from one and its output
  // is not redirected, attach to the parent's console so that typed commands show their
  // output there; redirected handles are used as given.
  bool out = usable(STD_OUTPUT_HANDLE), err = usable(STD_ERROR_HANDLE);
  if (out && err) return;
  if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;
  if (!out) (void)freopen("CONOUT$", "w", stdout);
  if (!err) (void)freopen("CONOUT$", "w", stderr);
  SetConsoleOutputCP(CP_UTF8);
}

std::vector<std::string> programArgs(int argc, char** argv) {
  int n = 0;
  LPWSTR* wargv = CommandLineToArgvW(GetCommandLineW(), &n);
  if (wargv == nullptr) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> args;
  for (int i = 0; i < n; ++i) args.push_back(narrow(wargv[i]));
  LocalFree(wargv);
  return args;
}

}  // namespace hv::platform
