#pragma once
#include <string_view>

namespace hv {

// The text without white space (ASCII and Unicode spaces) at either end.
std::string_view trimSpace(std::string_view s);

}  // namespace hv
