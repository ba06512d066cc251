/*
 * Asks glibc's malloc to hand free heap memory back to the system.
 */
#include <malloc.h>

#include "platform/memory.h"

namespace hv::platform {

void releaseFreeHeap() { malloc_trim(0); }

}  // namespace hv::platform
