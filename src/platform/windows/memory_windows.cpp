#include <windows.h>

#include "platform/memory.h"

namespace hv::platform {

void trimIdleMemory() {
  HeapCompact(GetProcessHeap(), 0);
  // Moves the working set's pages to the standby list; they return on their next use.
  SetProcessWorkingSetSize(GetCurrentProcess(), static_cast<SIZE_T>(-1), static_cast<SIZE_T>(-1));
}

}  // namespace hv::platform
