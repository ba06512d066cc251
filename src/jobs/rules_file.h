#pragma once
// The project's rules file, which is sent as rules and may be sent as a file too. Its
// text is the user's instructions, and it is redacted like program output.
#include <string>
#include <string_view>

namespace hv {

// Its path relative to the project folder, as the project scan names it.
inline const std::string kRulesFile = ".halvergan/rules.md";

// True when a job's relative path names the rules file.
bool isRulesFile(std::string_view rel);

}  // namespace hv
