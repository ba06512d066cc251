/*
 * Linux has no console to prepare and no GUI companion, and it takes arguments as given.
 */
#include "platform/console.h"

#include <fcntl.h>
#include <unistd.h>

namespace hv::platform {

void prepareConsole() {}

std::vector<std::string> programArgs(int argc, char** argv) { return std::vector<std::string>(argv, argv + argc); }

// F_GETFD fails only when descriptor 0 is not open.
bool standardInputPresent() { return fcntl(STDIN_FILENO, F_GETFD) != -1; }

std::optional<fs::path> guiProgramForApp() { return std::nullopt; }

}  // namespace hv::platform
