/*
 * Keeps the armed crash and fault points in one process-wide set of atomics, so the file calls of
 * every thread share them. Arming with dieAfter or failAt first resets the counts. before counts
 * an attempt and may return an error code to fail with; after counts a finished operation of any
 * kind and may end the process.
 */
#include "platform/fault_points.h"

#include <array>
#include <atomic>

namespace hv::platform::faults {

namespace {

// One counter per Op value: write, rename, link, flush, mkdir, remove.
constexpr size_t kOps = 6;

struct Armed {
  std::atomic<int64_t> dieAt{0};  // 0: never
  std::atomic<int64_t> done{0};
  std::array<std::atomic<int64_t>, kOps> attempts{};
  std::atomic<int> failOp{-1};
  std::atomic<int64_t> failAt{0};
  std::atomic<int> failCode{0};
  std::atomic<bool> lasting{false};
};

Armed& armed() {
  static Armed a;
  return a;
}

void resetCounts() {
  Armed& a = armed();
  a.done = 0;
  for (auto& n : a.attempts) n = 0;
}

}  // namespace

void dieAfter(int64_t n) {
  resetCounts();
  armed().dieAt = n;
}

void failAt(Op op, int64_t n, Fault fault, bool lasting) {
  resetCounts();
  Armed& a = armed();
  a.failCode = systemCode(fault);
  a.failAt = n;
  a.lasting = lasting;
  a.failOp = static_cast<int>(op);
}

void disarm() {
  Armed& a = armed();
  a.dieAt = 0;
  a.failOp = -1;
  resetCounts();
}

int64_t done() { return armed().done; }
int64_t tried(Op op) { return armed().attempts[static_cast<size_t>(op)]; }

int before(Op op) {
  Armed& a = armed();
  const int64_t attempt = ++a.attempts[static_cast<size_t>(op)];
  if (a.failOp.load(std::memory_order_relaxed) != static_cast<int>(op)) return 0;
  const int64_t at = a.failAt;
  // For example, failAt(write, 2, ...) lets the first write through and fails the second; the
  // third fails only when lasting.
  if (attempt == at || (a.lasting && attempt > at)) return a.failCode;
  return 0;
}

void after(Op /*op*/) {
  Armed& a = armed();
  const int64_t n = ++a.done;
  // The count is shared by all kinds, so dieAfter(3) ends the process after the third operation of
  // any kind.
  if (n == a.dieAt.load(std::memory_order_relaxed)) endProcessNow();
}

}  // namespace hv::platform::faults
