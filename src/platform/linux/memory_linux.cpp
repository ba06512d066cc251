#include <malloc.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "platform/memory.h"

namespace hv::platform {

namespace {

// One mapping of /proc/self/smaps as far as trimming cares.
struct Mapping {
  uintptr_t start = 0, end = 0;
  bool readOnlyFile = false;  // private, not writable, backed by a file
  long anonymousKb = -1;      // pages copied on write: those hold the only copy
};

// Code and read-only data whose pages all still match their file can be dropped: the
// kernel maps them again from the page cache on the next touch. Random access advice
// keeps that touch from bringing in the neighbouring pages as well.
void drop(const Mapping& m) {
  if (!m.readOnlyFile || m.anonymousKb != 0 || m.end <= m.start) return;
  void* addr = reinterpret_cast<void*>(m.start);
  const size_t len = m.end - m.start;
  madvise(addr, len, MADV_RANDOM);
  madvise(addr, len, MADV_DONTNEED);
}

}  // namespace

void trimIdleMemory() {
  malloc_trim(0);
  FILE* f = std::fopen("/proc/self/smaps", "re");
  if (f == nullptr) return;
  Mapping current;
  char line[4096];
  while (std::fgets(line, sizeof line, f) != nullptr) {
    unsigned long start = 0, end = 0;
    char perms[8] = {};
    int pathAt = 0;
    if (std::sscanf(line, "%lx-%lx %7s %*s %*s %*s %n", &start, &end, perms, &pathAt) == 3 && pathAt > 0) {
      drop(current);
      current = Mapping{};
      current.start = start;
      current.end = end;
      const std::string_view path(line + pathAt);
      current.readOnlyFile = perms[1] == '-' && perms[3] == 'p' && path.starts_with('/');
      continue;
    }
    long kb = 0;
    if (std::sscanf(line, "Anonymous: %ld kB", &kb) == 1) current.anonymousKb = kb;
  }
  std::fclose(f);
  drop(current);
}

}  // namespace hv::platform
