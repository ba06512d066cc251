#pragma once
#include <chrono>

namespace hv::platform {

// True when a TCP connection to 127.0.0.1 on port can be made within timeout. The
// connection is closed at once; nothing is sent on it.
bool loopbackPortOpen(int port, std::chrono::milliseconds timeout);

}  // namespace hv::platform
