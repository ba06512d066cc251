/*
 * Asks the process heap to compact its free blocks, releasing unused memory where possible.
 */
#include <windows.h>

#include "platform/memory.h"

namespace hv::platform {

void releaseFreeHeap() { HeapCompact(GetProcessHeap(), 0); }

}  // namespace hv::platform
