#pragma once
// Standard base64 (RFC 4648 alphabet, "=" padding, no line breaks). Decoding is strict:
// the length must be a multiple of 4, only the alphabet and final padding may appear, and
// the unused bits of the last group must be zero, so each byte string has one text form.
#include <string>
#include <string_view>

#include "common/result.h"

namespace hv {

std::string base64Encode(std::string_view bytes);
Result<std::string> base64Decode(std::string_view text);

}  // namespace hv
