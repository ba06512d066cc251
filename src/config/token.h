#pragma once
// The access token's protection: sealed for the current user (platform/protect.h) and
// stored as standard base64 in token_enc. Config::GetToken and Config::SetToken are the
// only callers.
#include <string>
#include <string_view>

#include "common/result.h"

namespace hv {

Result<std::string> protect(std::string_view text);
// Fails on text that is not strict base64 before anything is unsealed.
Result<std::string> unprotect(std::string_view text);

}  // namespace hv
