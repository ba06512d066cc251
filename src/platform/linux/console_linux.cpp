#include "platform/console.h"

namespace hv::platform {

void prepareConsole() {}

std::vector<std::string> programArgs(int argc, char** argv) { return std::vector<std::string>(argv, argv + argc); }

}  // namespace hv::platform
