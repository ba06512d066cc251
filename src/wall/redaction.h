#pragma once
// Secret redaction: secret values in file text leave the computer only as markers
// "[hidden-N]", and are put back when the service writes the file.
#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace hv {

// One file's markers, each mapped to the real text it stands for. Filled only by Redact.
using MarkerMap = std::map<std::string, std::string, std::less<>>;

// What every test for the presence of markers looks for.
inline constexpr std::string_view kMarkerPrefix = "[hidden-";

// The text with every secret that the ten secret patterns find replaced by a new marker,
// numbered on from the size of markers; adds one pair per replacement. Never fails.
std::string Redact(std::string_view text, MarkerMap& markers);

// Redact for text that programs printed (command and test output) and for the project's
// rules: besides the ten patterns, the value of every line of the form NAME=value or
// NAME: value (leading white space, "export" and quotes around NAME allowed) whose NAME,
// upper-cased, is a secret variable name (secretVariableName), and a private key whose
// END line was cut off, to the end of the text.
std::string RedactOutput(std::string_view text, MarkerMap& markers);

// The text with every marker of markers replaced by its real text (repeated up to five
// times while markers remain). Markers not in the map stay. Never fails.
std::string Unredact(std::string_view text, const MarkerMap& markers);

}  // namespace hv
