#include "platform/system.h"

namespace hv::platform {

const char* osName() { return "windows"; }
const char* osDisplayName() { return "Windows"; }
const char* archName() { return "amd64"; }
bool pathsIgnoreCase() { return true; }
const char* examplePath() { return "C:\\path\\to\\your\\project"; }

}  // namespace hv::platform

#include <windows.h>

namespace hv::platform {

LocalTime localNow() {
  SYSTEMTIME st{};
  GetLocalTime(&st);
  return {st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond};
}

}  // namespace hv::platform
