#include "wall/secret_patterns.h"

namespace hv::wall {

const std::array<SecretPattern, 10>& secretPatterns() {
  static const auto* patterns = [] {
    // Read as bytes: every character class is ASCII or a negated set, so valid UTF-8
    // text is matched exactly as in UTF-8 mode, and a file in another encoding (a
    // Latin-1 "contraseña") is still searched across its non-UTF-8 bytes instead of
    // having them end every match. The values of patterns 9 and 10 are then counted in
    // bytes, not characters.
    RE2::Options o;
    o.set_encoding(RE2::Options::EncodingLatin1);
    auto re = [&](const char* p) { return new RE2(p, o); };
    return new std::array<SecretPattern, 10>{{
        // 1. Private keys in PEM text form, to the nearest END boundary.
        {re(R"re((?s)-----BEGIN [A-Z ]*PRIVATE KEY-----.*?-----END [A-Z ]*PRIVATE KEY-----)re"), false},
        // 2. AWS long-term access key IDs.
        {re(R"re(\bAKIA[A-Z0-9]{16}\b)re"), false},
        // 3. OpenAI and Anthropic secret keys: sk-, sk-ant-, sk-proj-, sk-live_, sk-test_.
        {re(R"re(\bsk-(?:ant-|proj-|live_|test_)?[A-Za-z0-9_-]{20,}\b)re"), false},
        // 4. GitHub tokens: classic personal access, OAuth, user-to-server, server-to-server,
        //    refresh, fine-grained personal access.
        {re(R"re(\b(?:ghp|gho|ghu|ghs|ghr|github_pat)_[A-Za-z0-9_]{20,}\b)re"), false},
        // 5. Slack tokens.
        {re(R"re(\bxox[abprs]-[A-Za-z0-9-]{10,}\b)re"), false},
        // 6. Google API keys.
        {re(R"re(\bAIza[A-Za-z0-9_-]{35}\b)re"), false},
        // 7. Stripe restricted, publishable and secret keys, live and test.
        {re(R"re(\b(?:rk|pk|sk)_(?:live|test)_[A-Za-z0-9]{16,}\b)re"), false},
        // 8. JSON Web Tokens.
        {re(R"re(\beyJ[A-Za-z0-9_-]{10,}\.[A-Za-z0-9_-]{10,}\.[A-Za-z0-9_-]{10,}\b)re"), false},
        // 9. Password-like assignments.
        {re(R"re((?i)((?:password|passwd|pwd|secret|api[_-]?key|apikey|access[_-]?token|auth[_-]?token|client[_-]?secret|private[_-]?key)["']?\s*[:=]\s*["'])([^"'\n]{6,})(["']))re"),
         true},
        // 10. Passwords in URLs.
        {re(R"re((?i)(://[^:/\s"']+:)([^@/\s"']{4,})(@))re"), true},
    }};
  }();
  return *patterns;
}

}  // namespace hv::wall
