#pragma once
#include <string>
#include <string_view>

namespace hv {

// s in double quotes for a log line: quotes and backslashes escaped, control characters,
// line separators and bytes that are not UTF-8 written as escapes (\n, \t, \x1b, \u2028).
std::string quotedText(std::string_view s);

}  // namespace hv
