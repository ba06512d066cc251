#pragma once
#include <cstddef>

#include "common/result.h"

namespace hv::platform {

// Fills buf with n bytes from the system's cryptographically secure random source
// (libsodium on Linux, BCryptGenRandom on Windows).
Status secureRandom(void* buf, size_t n);

}  // namespace hv::platform
