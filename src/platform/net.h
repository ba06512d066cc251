#pragma once
#include <chrono>
#include <string>

namespace hv::platform {

// True when a TCP connection to 127.0.0.1 on port can be made within timeout. The
// connection is closed at once; nothing is sent on it.
bool loopbackPortOpen(int port, std::chrono::milliseconds timeout);

// For socket calls made by a library that reports failure without saying why: clear the
// thread's socket error before the call, and after a failure take the system's reason
// ("Address already in use"). Empty when no socket call has failed since the clear.
void clearSocketError();
std::string lastSocketError();

}  // namespace hv::platform
