#include <link.h>
#include <malloc.h>
#include <sys/auxv.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cstdint>

#include "platform/memory.h"

namespace hv::platform {

namespace {

struct Walk {
  uintptr_t page = 4096;
  uintptr_t vdso = 0;
};

// The segments of every loaded object that are never written (code and constants, not
// the data segment that holds the relocated tables): their pages always match the file,
// so dropping them loses nothing; the kernel maps them again from the page cache on the
// next touch. The loader holds its list lock while this runs, so no object can be
// unloaded (and its addresses reused) under it.
int dropReadOnlySegments(dl_phdr_info* info, size_t, void* data) {
  const Walk& walk = *static_cast<const Walk*>(data);
  const uintptr_t phdr = reinterpret_cast<uintptr_t>(info->dlpi_phdr);
  if (walk.vdso != 0 && phdr >= walk.vdso && phdr - walk.vdso < 16 * walk.page) return 0;  // not a file
  // The program headers live in the object's first segment: all of them are read before
  // any page is dropped, or reading them would bring those pages straight back.
  struct Range {
    uintptr_t start, end;
  };
  std::array<Range, 16> ranges{};
  size_t n = 0;
  for (ElfW(Half) i = 0; i < info->dlpi_phnum && n < ranges.size(); ++i) {
    const ElfW(Phdr)& seg = info->dlpi_phdr[i];
    if (seg.p_type != PT_LOAD || (seg.p_flags & PF_W) != 0) continue;
    // Whole pages inside the segment only.
    const uintptr_t start = (info->dlpi_addr + seg.p_vaddr + walk.page - 1) & ~(walk.page - 1);
    const uintptr_t end = (info->dlpi_addr + seg.p_vaddr + seg.p_filesz) & ~(walk.page - 1);
    if (end > start) ranges[n++] = {start, end};
  }
  for (size_t i = 0; i < n; ++i) {
    madvise(reinterpret_cast<void*>(ranges[i].start), ranges[i].end - ranges[i].start, MADV_DONTNEED);
  }
  return 0;
}

}  // namespace

void trimIdleMemory() {
  malloc_trim(0);
  Walk walk;
  if (long page = sysconf(_SC_PAGESIZE); page > 0) walk.page = static_cast<uintptr_t>(page);
  walk.vdso = static_cast<uintptr_t>(getauxval(AT_SYSINFO_EHDR));
  dl_iterate_phdr(dropReadOnlySegments, &walk);
}

}  // namespace hv::platform
