#include "wall/secret_variables.h"

#include <re2/re2.h>

namespace hv {

namespace {

const RE2& secretVariablePattern() {
  static const RE2 re(
      "TOKEN|SECRET|PASSWORD|PASSWD|API_?KEY|PRIVATE|CREDENTIAL|ACCESS_KEY|SESSION|AUTH|COOKIE|^AWS_|^AZURE_|"
      "^GOOGLE_APPLICATION|^GH_|^GITHUB_|^NPM_|^OPENAI|^ANTHROPIC|^GEMINI");
  return re;
}

}  // namespace

bool secretVariableName(std::string_view upperName) { return RE2::PartialMatch(upperName, secretVariablePattern()); }

}  // namespace hv
