#include <cstdio>

#include "platform/console.h"
#include "platform/system.h"
#include "platform/windows/wide.h"

#include <shellapi.h>

namespace hv::platform {

namespace {

bool usable(DWORD which) {
  HANDLE h = GetStdHandle(which);
  return h != nullptr && h != INVALID_HANDLE_VALUE && GetFileType(h) != FILE_TYPE_UNKNOWN;
}

bool consoleSubsystem() {
  const auto* base = reinterpret_cast<const BYTE*>(GetModuleHandleW(nullptr));
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  return nt->OptionalHeader.Subsystem == IMAGE_SUBSYSTEM_WINDOWS_CUI;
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

bool standardInputPresent() {
  HANDLE h = GetStdHandle(STD_INPUT_HANDLE);
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return false;
  DWORD type = GetFileType(h);
  if (type == FILE_TYPE_UNKNOWN) return false;
  // The shell that started a GUI program does not wait for it and reads the same console,
  // so an answer typed there would reach one of the two at random.
  return type != FILE_TYPE_CHAR || consoleSubsystem();
}

std::optional<fs::path> guiProgramForApp() {
  auto self = executablePath();
  if (!self) return std::nullopt;
  std::wstring ext = self->extension().wstring();
  if (CompareStringOrdinal(ext.c_str(), -1, L".com", -1, TRUE) != CSTR_EQUAL) return std::nullopt;
  return fs::path(*self).replace_extension(L".exe");
}

}  // namespace hv::platform
