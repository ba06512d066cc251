#pragma once
#include <string>

#include "common/result.h"

namespace hv {

// Shows the system's folder dialog and returns the chosen folder, white space trimmed;
// an empty text when the user cancelled. Waits for as long as the user takes.
Result<std::string> pickFolder();

}  // namespace hv
