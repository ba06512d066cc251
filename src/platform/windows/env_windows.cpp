/*
 * Windows environment access through the wide-character API, converting names and values between
 * UTF-8 and UTF-16, plus the user's roaming application-data and home folders taken from APPDATA
 * and USERPROFILE.
 */
#include "platform/env.h"
#include "platform/windows/wide.h"

namespace hv::platform {

std::optional<std::string> getEnv(const std::string& name) {
  std::wstring wname = widen(name);
  // With no buffer the call returns the size needed, terminator included; 0 with
  // ERROR_ENVVAR_NOT_FOUND means unset, any other 0 is read as set but empty.
  DWORD n = GetEnvironmentVariableW(wname.c_str(), nullptr, 0);
  if (n == 0) {
    if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    return std::string();
  }
  std::wstring value(n, L'\0');
  n = GetEnvironmentVariableW(wname.c_str(), value.data(), n);
  // The second call returns the length without the terminator, so the resize drops it.
  value.resize(n);
  return narrow(value);
}

void setEnv(const std::string& name, const std::optional<std::string>& value) {
  std::wstring wname = widen(name);
  if (value) {
    SetEnvironmentVariableW(wname.c_str(), widen(*value).c_str());
  } else {
    SetEnvironmentVariableW(wname.c_str(), nullptr);
  }
}

std::vector<std::string> environmentList() {
  std::vector<std::string> out;
  wchar_t* block = GetEnvironmentStringsW();
  if (block == nullptr) return out;
  // The block is a run of NUL-terminated strings ended by an empty one.
  for (const wchar_t* p = block; *p != L'\0';) {
    std::wstring_view entry(p);
    out.push_back(narrow(entry));
    p += entry.size() + 1;
  }
  FreeEnvironmentStringsW(block);
  return out;
}

fs::path appDataBase() {
  auto appdata = getEnv("APPDATA");
  if (appdata && !appdata->empty()) return u8path(*appdata);
  auto profile = getEnv("USERPROFILE");
  // Without APPDATA, USERPROFILE\AppData\Roaming is used; when neither is set the result is empty.
  if (profile && !profile->empty()) return u8path(*profile) / "AppData" / "Roaming";
  return {};
}

}  // namespace hv::platform

namespace hv::platform {

fs::path homeDir() {
  auto profile = getEnv("USERPROFILE");
  if (profile && !profile->empty()) return u8path(*profile);
  return {};
}

}  // namespace hv::platform
