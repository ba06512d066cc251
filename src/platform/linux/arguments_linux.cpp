#include "platform/arguments.h"

namespace hv::platform {

// On Linux only a NUL byte can change a word; programName is ignored.
bool argumentPassesUnchanged(std::string_view word, bool) { return word.find('\0') == std::string_view::npos; }

}  // namespace hv::platform
