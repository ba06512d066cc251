#include "platform/memory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/system.h"

namespace hv {
namespace {

// A field of /proc/self/status in kB, or -1.
long statusKb(const std::string& field) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with(field + ":")) return std::stol(line.substr(field.size() + 1));
  }
  return -1;
}

// Pointers fixed up at load time live in pages that no longer match the file: dropping
// those would send these back to their unrelocated values.
const char* const kWords[] = {"alpha", "beta", "gamma"};
const std::string& (*volatile kAccessor)(const std::string&) = [](const std::string& s) -> const std::string& {
  return s;
};

TEST(TrimIdleMemory, GivesBackCodePagesAndKeepsTheProgramWhole) {
  const bool onLinux = std::string(platform::osName()) == "linux";
  const long before = onLinux ? statusKb("RssFile") : 0;
  platform::trimIdleMemory();
  if (onLinux) {
    const long after = statusKb("RssFile");
    EXPECT_LT(after, before * 3 / 4) << "before " << before << " kB, after " << after << " kB";
  }
  // Code, constants and relocated tables all still read as they did.
  EXPECT_EQ(std::string(kWords[0]) + kWords[1] + kWords[2], "alphabetagamma");
  EXPECT_EQ(kAccessor("same"), "same");
  EXPECT_EQ(std::to_string(12345), "12345");
  platform::trimIdleMemory();  // twice is harmless
  EXPECT_EQ(std::string(kWords[2]), "gamma");
}

TEST(TrimIdleMemory, OtherThreadsKeepWorkingThroughIt) {
  std::atomic<bool> stop{false};
  std::atomic<int> wrong{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < 3; ++t) {
    workers.emplace_back([&, t] {
      for (int i = 0; !stop; ++i) {
        std::string s = std::to_string(i * 7 + t) + kWords[i % 3];
        if (s != std::to_string(i * 7 + t) + std::string(kWords[i % 3])) ++wrong;
      }
    });
  }
  for (int i = 0; i < 100; ++i) platform::trimIdleMemory();
  stop = true;
  for (auto& w : workers) w.join();
  EXPECT_EQ(wrong, 0);
}

}  // namespace
}  // namespace hv
