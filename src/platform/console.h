#pragma once
#include <string>
#include <vector>

namespace hv::platform {

// Makes standard output and error usable: a Windows GUI program started from a console
// with no redirected handles attaches to that console. Nothing to do elsewhere.
void prepareConsole();
// The program's arguments as UTF-8 (argv[0] included).
std::vector<std::string> programArgs(int argc, char** argv);

}  // namespace hv::platform
