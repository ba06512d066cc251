// Redact and Unredact: unredacting what was redacted gives the text back, and no secret
// that one of the ten patterns finds is left in the redacted text.
#include <re2/re2.h>

#include "fuzz_check.h"
#include "wall/redaction.h"
#include "wall/secret_patterns.h"

using namespace hv;
using hv::fuzz::check;

namespace {

bool holdsWholeMarker(std::string_view s) {
  static const RE2 marker(R"(\[hidden-[0-9]+\])");
  return RE2::PartialMatch(s, marker);
}

// Whatever a pattern still finds in redacted text is a leak, unless the secret it holds
// already has a marker in it: a marker is never hidden a second time.
void checkNothingLeft(std::string_view redacted) {
  for (const wall::SecretPattern& p : wall::secretPatterns()) {
    re2::StringPiece g[4];
    const int ngroups = p.valueGroups ? 4 : 1;
    size_t pos = 0;
    while (pos <= redacted.size() && p.re->Match(redacted, pos, redacted.size(), RE2::UNANCHORED, g, ngroups)) {
      const size_t start = static_cast<size_t>(g[0].data() - redacted.data());
      pos = std::max(start + g[0].size(), start + 1);
      const re2::StringPiece secret = p.valueGroups ? g[2] : g[0];
      check(holdsWholeMarker(std::string_view(secret.data(), secret.size())), "no secret survives Redact",
            std::string_view(g[0].data(), g[0].size()));
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = hv::fuzz::asText(data, size);
  MarkerMap markers;
  const std::string redacted = Redact(text, markers);
  check(Unredact(redacted, markers) == text, "Unredact(Redact(text)) is the text", text);
  if (markers.empty()) check(redacted == text, "text without secrets is left alone", text);
  checkNothingLeft(redacted);

  // A second file's redaction goes on from the first one's markers and takes none of them.
  MarkerMap more = markers;
  const std::string again = Redact(text, more);
  check(Unredact(again, more) == text, "redaction continued from other markers comes back", text);
  for (const auto& [marker, value] : markers) check(more.at(marker) == value, "earlier markers stay", marker);
  return 0;
}
