/*
 * Turns the access token into the record's sealed form and back: protect seals it for the current
 * user and then base64-encodes it, unprotect reverses both steps, and the Config accessors prefer
 * TokenEnc over the older clear Token.
 */
#include "config/token.h"

#include "common/base64.h"
#include "config/config.h"
#include "platform/protect.h"

namespace hv {

Result<std::string> protect(std::string_view text) {
  auto sealed = platform::sealForUser(text);
  if (!sealed) return std::unexpected(sealed.error());
  return base64Encode(*sealed);
}

Result<std::string> unprotect(std::string_view text) {
  auto sealed = base64Decode(text);
  if (!sealed) return std::unexpected(sealed.error());
  return platform::openForUser(*sealed);
}

std::string Config::GetToken() const {
  if (!TokenEnc.empty()) {
    auto token = unprotect(TokenEnc);
    return token ? *token : std::string();
  }
  return Token;
}

Status Config::SetToken(const std::string& token) {
  if (token.empty()) {
    Token.clear();
    TokenEnc.clear();
    return ok();
  }
  auto enc = protect(token);
  if (!enc) return std::unexpected(enc.error());
  // An empty TokenEnc would make GetToken fall back to Token, so an empty sealed form is refused.
  if (enc->empty()) return fail("protecting the token gave an empty result");
  TokenEnc = *enc;
  Token.clear();
  return ok();
}

}  // namespace hv
