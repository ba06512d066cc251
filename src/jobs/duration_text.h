#pragma once
#include <chrono>
#include <string>

namespace hv {

// A duration the way the service's texts write it: "10m0s", "1h2m3.5s", "1.5s", "300ms",
// "2µs", "0s".
std::string durationText(std::chrono::nanoseconds d);

}  // namespace hv
