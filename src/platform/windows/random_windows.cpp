/*
 * Fills a buffer from the system's preferred random generator in ULONG-sized chunks, so requests
 * larger than ULONG can hold are still fully covered.
 */
#include <windows.h>

#include <bcrypt.h>

#include <algorithm>
#include <limits>
#include <string>

#include "platform/random.h"

namespace hv::platform {

Status secureRandom(void* buf, size_t n) {
  auto* bytes = static_cast<unsigned char*>(buf);
  while (n > 0) {
    ULONG chunk = static_cast<ULONG>(std::min<size_t>(n, std::numeric_limits<ULONG>::max()));
    NTSTATUS status = BCryptGenRandom(nullptr, bytes, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    // A negative NTSTATUS means failure.
    if (status < 0) return fail("the system's random source failed (status " + std::to_string(status) + ")");
    bytes += chunk;
    n -= chunk;
  }
  return ok();
}

}  // namespace hv::platform
