#pragma once
#include <optional>
#include <string>
#include <vector>

#include "common/paths.h"

namespace hv::platform {

// Makes standard output and error usable: a Windows GUI program started from a console
// with no redirected handles attaches to that console. Nothing to do elsewhere.
void prepareConsole();
// The program's arguments as UTF-8 (argv[0] included).
std::vector<std::string> programArgs(int argc, char** argv);

// False when the process has no standard input to ask in: no handle at all, or (Windows
// GUI program) a console it shares with a shell that does not wait for it. An input that
// has reached its end is still an input.
bool standardInputPresent();

// The console companion (Windows: halvergan.com, the same program built for the console
// subsystem) leaves the app to the GUI program beside it: that program's path when this
// process is the companion, nothing otherwise.
std::optional<fs::path> guiProgramForApp();

}  // namespace hv::platform
