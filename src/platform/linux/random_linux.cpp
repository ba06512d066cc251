/*
 * Fills buffers with libsodium's random bytes; an empty request returns before the library is
 * initialised.
 */
#include <sodium.h>

#include "platform/random.h"

namespace hv::platform {

Status secureRandom(void* buf, size_t n) {
  if (n == 0) return ok();
  static const int init = sodium_init();
  if (init < 0) return fail("the system's random source is not available");
  randombytes_buf(buf, n);
  return ok();
}

}  // namespace hv::platform
