#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace hv {

// The search words of a task text, in order of appearance, repeats kept: lower-cased runs
// of a-z, 0-9, "_" and "-" of at least three bytes that are not stop words.
std::vector<std::string> words(std::string_view text);

}  // namespace hv
