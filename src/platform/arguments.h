#pragma once
// Whether a command word reaches the child process exactly as the command guard judged it.
#include <string_view>

namespace hv::platform {

// True when word (UTF-8) arrives in the started program unchanged: as its program name
// when programName is set, otherwise as one of its arguments. A NUL byte never does (the
// word would end there); on Windows a character of an argument that the system's ANSI
// code page cannot hold exactly does not either, since programs that read their
// arguments in that code page would see another character (possibly "/", "\" or ".").
bool argumentPassesUnchanged(std::string_view word, bool programName);

}  // namespace hv::platform
