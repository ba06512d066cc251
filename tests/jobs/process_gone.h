#pragma once
// Waits (briefly) for a Linux process to be gone or a zombie: SIGKILL reaches the members
// of a process group asynchronously.
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

namespace hv::test {

inline bool processEnds(const std::string& pid) {
  using namespace std::chrono_literals;
  for (auto until = std::chrono::steady_clock::now() + 3s; std::chrono::steady_clock::now() < until;
       std::this_thread::sleep_for(10ms)) {
    std::ifstream stat("/proc/" + pid + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return true;
    auto close = line.rfind(')');
    if (close != std::string::npos && line.substr(close + 2, 1) == "Z") return true;
  }
  return false;
}

}  // namespace hv::test
