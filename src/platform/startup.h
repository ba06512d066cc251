#pragma once
#include <string_view>

#include "common/paths.h"
#include "common/result.h"

namespace hv::platform {

// Makes the system start `program argument` when the current user signs in (on), or
// removes that entry again (off). Windows: the value Halvergan under the current user's
// Run key, changed with the reg tool; elsewhere: the XDG autostart entry halvergan.desktop.
// Removing an entry that is not there fails, as reg delete does.
Status setSignInEntry(bool on, const fs::path& program, std::string_view argument);

}  // namespace hv::platform
