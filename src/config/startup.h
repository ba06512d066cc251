#pragma once
#include "common/result.h"

namespace hv {

// Starts the program with --background when the user signs in (on), or stops doing so.
Status setStartup(bool on);

}  // namespace hv
