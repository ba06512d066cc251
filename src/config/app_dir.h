#pragma once
#include "common/paths.h"

namespace hv {

// The application directory (it is not created here) and the files in it.
fs::path appDir();
fs::path cfgPath();
fs::path panelFile();

}  // namespace hv
