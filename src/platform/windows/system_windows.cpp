/*
 * Fixed facts about the Windows build, plus the running executable's path, the process id and the
 * local wall-clock time.
 */
#include "platform/system.h"

namespace hv::platform {

const char* osName() { return "windows"; }
const char* osDisplayName() { return "Windows"; }
// Always reports amd64, whatever the machine is.
const char* archName() { return "amd64"; }
bool pathsIgnoreCase() { return true; }
const char* examplePath() { return "C:\\path\\to\\your\\project"; }
const char* examplePanelFolder() { return "C:\\Projects\\shop-website"; }

}  // namespace hv::platform

#include "platform/windows/wide.h"

namespace hv::platform {

Result<fs::path> executablePath() {
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return fail("cannot find the program's own path: " + systemMessage(GetLastError()));
    if (n < buf.size()) {
      buf.resize(n);
      return fs::path(buf);
    }
    // GetModuleFileNameW returns the full buffer size when the path was truncated. The loop then
    // retries with double the room, so a 260-character buffer becomes 520.
    buf.resize(buf.size() * 2);  // the path was cut short
  }
}

int64_t processId() { return GetCurrentProcessId(); }

LocalTime localNow() {
  SYSTEMTIME st{};
  GetLocalTime(&st);
  return {st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond};
}

}  // namespace hv::platform
