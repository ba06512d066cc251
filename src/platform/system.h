#pragma once
#include <cstdint>
#include <string>

#include "common/paths.h"
#include "common/result.h"

namespace hv::platform {

// "windows" or "linux": the system name of the User-Agent header.
const char* osName();
// "Windows" or "Linux": the name sent when linking.
const char* osDisplayName();
// "amd64", "arm64", ...: the build's processor architecture.
const char* archName();
// True where file names compare without regard to letter case (Windows).
bool pathsIgnoreCase();
// Example folder shown in texts: C:\path\to\your\project or /path/to/your/project.
const char* examplePath();
// Example folder in the panel's path field: C:\Projects\shop-website or ~/Projects/shop-website.
const char* examplePanelFolder();
// The full path of the running program's executable file.
Result<fs::path> executablePath();
// This process's number.
int64_t processId();

}  // namespace hv::platform

namespace hv::platform {

struct LocalTime {
  int year, month, day, hour, minute, second;
};
// The current local date and time.
LocalTime localNow();

}  // namespace hv::platform
