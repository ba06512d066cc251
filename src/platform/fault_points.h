#pragma once
// A seam in the file layer for tests of crashes and failing system calls. Every call of
// the file layer that changes the disk (a write, rename, link, flush, folder creation or
// deletion) passes through it; unarmed it only counts them. The activity log's appends
// do not pass through it.
#include <cstdint>
#include <string>

namespace hv::platform::faults {

enum class Op { write, rename, link, flush, mkdir, remove };
// Disk full, permission denied, an input/output error: ENOSPC, EACCES, EIO on Linux;
// ERROR_DISK_FULL, ERROR_ACCESS_DENIED, ERROR_IO_DEVICE on Windows.
enum class Fault { diskFull, accessDenied, ioError };

// What a process ended at a crash point reports as its exit status (128 + SIGKILL, the
// status a killed process has on Linux).
inline constexpr uint32_t kKilledStatus = 137;

// The process ends on the spot, as if killed (SIGKILL; TerminateProcess on Windows),
// right after the nth operation from now (of any kind) has been carried out.
void dieAfter(int64_t n);
// The nth attempt from now at an operation of this kind fails with fault; when lasting,
// every later attempt of that kind fails too (the disk stays full).
void failAt(Op op, int64_t n, Fault fault, bool lasting = false);
// Forgets what was armed and starts the counts again from zero.
void disarm();
// Operations carried out since the last arming or disarm, of all kinds (the count that
// dieAfter watches); attempts at one kind, including those that failed.
int64_t done();
int64_t tried(Op op);
// The system's text for a fault, as the file layer's errors carry it.
std::string reason(Fault fault);

// For the file layer. before: 0 to go ahead, or the system's error code to fail with.
int before(Op op);
// after: the operation took place.
void after(Op op);

// Provided by each system's file layer.
int systemCode(Fault fault);
[[noreturn]] void endProcessNow();

}  // namespace hv::platform::faults
