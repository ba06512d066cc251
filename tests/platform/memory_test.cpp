/*
 * Checks platform::releaseFreeHeap on the C library's heap. One test frees many small blocks that
 * sit below a block still in use, which stops free from shrinking the heap, and then reads RssAnon
 * from /proc/self/status before and after the call to see the memory given back. The other keeps
 * three threads allocating and checking strings while the call runs a hundred times.
 */
#include "platform/memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <memory>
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
    // For a line such as "RssAnon:   1234 kB", stol skips the spaces and stops at " kB", giving
    // 1234.
    if (line.starts_with(field + ":")) return std::stol(line.substr(field.size() + 1));
  }
  return -1;
}

TEST(ReleaseFreeHeap, GivesBackPagesThatFreeKeeps) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizer's own allocator keeps freed memory, away from the C library's heap";
#endif
  if (std::string(platform::osName()) != "linux") GTEST_SKIP() << "resident heap is read from /proc";
  // 64 MiB in blocks small enough for the heap (not mapped one by one), and one block
  // after them still in use: free alone cannot shrink the heap past it.
  constexpr size_t kBlock = 4096, kCount = 16384;
  std::vector<std::unique_ptr<char[]>> blocks;
  for (size_t i = 0; i < kCount; ++i) {
    blocks.emplace_back(new char[kBlock]);
    std::fill_n(blocks.back().get(), kBlock, static_cast<char>(i));
  }
  // `pin` is allocated after the blocks and written at the end, so it stays in use at the top of
  // the heap for the whole check.
  auto pin = std::make_unique<char[]>(kBlock);
  blocks.clear();
  const long before = statusKb("RssAnon");
  platform::releaseFreeHeap();
  const long after = statusKb("RssAnon");
  EXPECT_LT(after, before - 32 * 1024) << "before " << before << " kB, after " << after << " kB";
  pin[0] = 1;
}

TEST(ReleaseFreeHeap, OtherThreadsKeepAllocatingThroughIt) {
  std::atomic<bool> stop{false};
  std::atomic<int> wrong{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < 3; ++t) {
    workers.emplace_back([&, t] {
      for (int i = 0; !stop; ++i) {
        std::vector<std::string> kept;
        // String sizes run from 100 to 3250 bytes. Each string's fill character depends on the
        // round and the thread, so a block reused wrongly while the heap is released would show a
        // wrong size or a wrong first character.
        for (int j = 0; j < 64; ++j) kept.push_back(std::string(100 + j * 50, static_cast<char>('a' + (i + t) % 26)));
        for (int j = 0; j < 64; ++j) {
          if (kept[j].size() != static_cast<size_t>(100 + j * 50) || kept[j][0] != 'a' + (i + t) % 26) ++wrong;
        }
      }
    });
  }
  for (int i = 0; i < 100; ++i) platform::releaseFreeHeap();
  stop = true;
  for (auto& w : workers) w.join();
  EXPECT_EQ(wrong, 0);
}

}  // namespace
}  // namespace hv
