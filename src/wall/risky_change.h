#pragma once
// Risky changes: edits that change what an allowed command would run, or that add code
// using the network, processes, code evaluation, the environment or credential stores.
#include <string>
#include <string_view>

namespace hv {

// True when the file at path (as the job named it, either separator) controls what
// commands run: a package manifest, build file or test configuration.
bool ControlsCommands(std::string_view path);

// "" when no line added by the edit (a trimmed line of after that is not among the
// trimmed lines of before) is risky; otherwise "the new code uses " and the first risky
// text found, trimmed.
std::string RiskyAdded(std::string_view before, std::string_view after);

}  // namespace hv
