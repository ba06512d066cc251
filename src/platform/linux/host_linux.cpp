/*
 * Returns the host name, or an empty string when gethostname fails; the last buffer byte stays
 * zero, so the name is always terminated.
 */
#include <unistd.h>

#include "platform/host.h"

namespace hv::platform {

std::string hostName() {
  char buf[256] = {};
  if (gethostname(buf, sizeof buf - 1) != 0) return "";
  return buf;
}

}  // namespace hv::platform
