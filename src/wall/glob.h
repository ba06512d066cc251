#pragma once
#include <string_view>

namespace hv::wall {

// Matches the whole of name against a never-read pattern. An asterisk matches any run
// of characters, slashes included; a question mark any one character, a slash included;
// "[...]" one character from a set of characters and ranges (a-z), "[^...]" one
// character not in it; every other character matches itself, case significant. There is
// no escape character. A malformed pattern (an unclosed or empty bracket, a range
// without an end) matches nothing.
bool globMatch(std::string_view pattern, std::string_view name);

}  // namespace hv::wall
