/*
 * Process-wide flush-to-disk switch, atomic so any thread may read or change it; it starts on.
 */
#include <atomic>

#include "platform/fs.h"

namespace hv::platform {

namespace {

std::atomic<bool>& flushSetting() {
  static std::atomic<bool> on{true};
  return on;
}

}  // namespace

void setFlushToDisk(bool on) { flushSetting() = on; }
bool flushToDisk() { return flushSetting(); }

}  // namespace hv::platform
