// pe_info FILE: what Windows itself reads from a program file, one "name: value" line each:
// its subsystem (from the file's PE header), the version information's strings, whether it
// has an icon group, and its application manifest (the remaining lines).
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "platform/windows/wide.h"

namespace {

// Reads the DOS header and checks its signature, seeks to e_lfanew and reads the NT headers in the
// 64-bit layout. A short read or a wrong signature gives "not a program".
std::string subsystem(const std::wstring& file) {
  std::ifstream in(file.c_str(), std::ios::binary);
  IMAGE_DOS_HEADER dos{};
  if (!in.read(reinterpret_cast<char*>(&dos), sizeof dos) || dos.e_magic != IMAGE_DOS_SIGNATURE) return "not a program";
  IMAGE_NT_HEADERS64 nt{};
  in.seekg(dos.e_lfanew);
  if (!in.read(reinterpret_cast<char*>(&nt), sizeof nt) || nt.Signature != IMAGE_NT_SIGNATURE) return "not a program";
  // Only the GUI and console subsystems are named; every other value prints as "other".
  switch (nt.OptionalHeader.Subsystem) {
    case IMAGE_SUBSYSTEM_WINDOWS_GUI:
      return "gui";
    case IMAGE_SUBSYSTEM_WINDOWS_CUI:
      return "console";
    default:
      return "other";
  }
}

void printVersionStrings(const std::wstring& file) {
  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeW(file.c_str(), &ignored);
  std::vector<char> info(size);
  // A size of 0 means there is no version information, or it could not be read; the function then
  // prints nothing.
  if (size == 0 || !GetFileVersionInfoW(file.c_str(), 0, size, info.data())) return;
  for (const wchar_t* name : {L"ProductName", L"ProductVersion", L"FileVersion", L"FileDescription", L"CompanyName",
                              L"OriginalFilename"}) {
    // Only one fixed language and code-page block is queried, so strings stored under any other
    // block are not printed.
    std::wstring key = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
    wchar_t* value = nullptr;
    UINT len = 0;
    // Empty values are skipped, and both the name and the value are narrowed from wide text for
    // printf.
    if (VerQueryValueW(info.data(), key.c_str(), reinterpret_cast<void**>(&value), &len) && len > 0) {
      std::printf("%s: %s\n", hv::platform::narrow(name).c_str(), hv::platform::narrow(value).c_str());
    }
  }
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT len = 0;
  // The root query returns the fixed block, and the version prints as four 16-bit parts. For
  // example, dwFileVersionMS 0x00010002 with dwFileVersionLS 0x00030004 gives 1.2.3.4.
  if (VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &len) && fixed) {
    std::printf("Fixed version: %u.%u.%u.%u\n", unsigned{HIWORD(fixed->dwFileVersionMS)},
                unsigned{LOWORD(fixed->dwFileVersionMS)}, unsigned{HIWORD(fixed->dwFileVersionLS)},
                unsigned{LOWORD(fixed->dwFileVersionLS)});
  }
}

}  // namespace

int main() {
  int argc = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  // argc includes the program's own name, so exactly one file argument is accepted; anything else
  // exits with 2.
  if (argc != 2) {
    std::fprintf(stderr, "usage: pe_info FILE\n");
    return 2;
  }
  std::wstring file = argv[1];
  std::printf("Subsystem: %s\n", subsystem(file).c_str());
  printVersionStrings(file);
  // The file is mapped only for its resources, without running any of its code. A failure exits
  // with 1 after the subsystem and version lines are already out.
  HMODULE mod = LoadLibraryExW(file.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  if (mod == nullptr) return 1;
  // Only resource ID 1 is looked up, for both the icon group and the manifest.
  std::printf("Icon: %s\n", FindResourceW(mod, MAKEINTRESOURCEW(1), RT_GROUP_ICON) ? "yes" : "no");
  if (HRSRC res = FindResourceW(mod, MAKEINTRESOURCEW(1), RT_MANIFEST)) {
    HGLOBAL data = LoadResource(mod, res);
    // The resource size bounds the print, so the manifest needs no terminating NUL.
    std::printf("Manifest:\n%.*s\n", static_cast<int>(SizeofResource(mod, res)),
                static_cast<const char*>(LockResource(data)));
  }
  FreeLibrary(mod);
  return 0;
}
