#pragma once

namespace hv::platform {

// Gives the heap's free pages back to the system: what a finished job allocated and
// freed stops counting against the process. Safe to call while other threads run.
void releaseFreeHeap();

}  // namespace hv::platform
