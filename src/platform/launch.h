#pragma once
// Starting helper programs without a window: the browser opener, the Windows reg tool.
// A program named without a directory is looked up on PATH (on Windows in the system
// directory first). The child gets no console window (Windows: hidden window and
// CREATE_NO_WINDOW), its input and output lead nowhere, and on Linux it does not inherit
// the program's open files.
#include <string>
#include <vector>

#include "common/result.h"

namespace hv::platform {

// Starts the program and returns at once; the child is never waited for and leaves no
// zombie behind. An error when it cannot be started (for example not found).
Status launchDetached(const std::string& program, const std::vector<std::string>& args);

// Starts the program, waits for it to end and returns its exit status. An error when it
// cannot be started or (Linux) is ended by a signal.
Result<int> runHidden(const std::string& program, const std::vector<std::string>& args);

// Hands an address to the user's default browser without waiting: rundll32
// url.dll,FileProtocolHandler on Windows, xdg-open on Linux. The caller filters the address.
Status openInBrowser(const std::string& address);

}  // namespace hv::platform
