#pragma once
// Names of environment variables that look like they hold credentials. The command
// runner leaves such variables out of a child's environment; output redaction hides the
// values printed under such names.
#include <string_view>

namespace hv {

// True when an upper-cased variable name looks like it holds a credential.
bool secretVariableName(std::string_view upperName);

}  // namespace hv
