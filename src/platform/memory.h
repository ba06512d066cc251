#pragma once

namespace hv::platform {

// Gives back memory an idle process holds without needing it: free heap pages, and the
// resident pages of program and library code, which come back from the file cache
// when they are next used. Nothing the process owns alone is dropped. Safe to call while
// other threads run.
void trimIdleMemory();

}  // namespace hv::platform
