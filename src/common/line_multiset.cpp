/*
 * Implements the open-addressing table behind LineMultiset. Each slot holds a nonzero hash, the
 * line's offset and length within the held text, and a count. Lines are found by linear probing
 * from hash & mask_. The constructor grows the table before adding each block. lookUpEach only
 * lowers counts, so slots are never removed and a taken-out line keeps its slot with count 0.
 */
#include "common/line_multiset.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace hv {

uint32_t LineMultiset::hashOf(std::string_view line) {
  const uint64_t h = std::hash<std::string_view>{}(line);
  // The 64-bit hash is folded to 32 bits and its low bit forced to 1, so no line hashes to 0, the
  // mark of an empty slot.
  return static_cast<uint32_t>(h ^ (h >> 32)) | 1;
}

void LineMultiset::prefetch(uint32_t h) const {
  if (!slots_.empty()) __builtin_prefetch(&slots_[h & mask_]);
}

size_t LineMultiset::findSlot(std::string_view line, uint32_t h) const {
  // The probe has no bound of its own; it always ends because growth keeps the table at most half
  // full, so an empty slot exists.
  for (size_t i = h & mask_;; i = (i + 1) & mask_) {
    const Slot& s = slots_[i];
    if (s.hash == 0) return i;
    if (s.hash == h && s.size == line.size() &&
        (line.empty() || std::memcmp(text_.data() + s.offset, line.data(), line.size()) == 0)) {
      return i;
    }
  }
}

void LineMultiset::grow() {
  // Room for a whole block more at most half full, so that probes stay short.
  size_t size = std::max<size_t>(1024, slots_.size());
  while ((used_ + kBlock) * 2 > size) size *= 2;
  std::vector<Slot> old(size);
  old.swap(slots_);
  mask_ = slots_.size() - 1;
  for (const Slot& s : old) {
    if (s.hash == 0) continue;
    size_t i = s.hash & mask_;
    while (slots_[i].hash != 0) i = (i + 1) & mask_;
    slots_[i] = s;
  }
}

void LineMultiset::add(std::string_view line, uint32_t h) {
  Slot& s = slots_[findSlot(line, h)];
  if (s.hash == 0) {
    // The offset is taken relative to text_, so the line must be a view into the held text. An
    // empty line may not point into it, so it is stored at offset 0 and matched by size alone.
    const size_t offset = line.empty() ? 0 : static_cast<size_t>(line.data() - text_.data());
    s = Slot{h, static_cast<uint32_t>(offset), static_cast<uint32_t>(line.size()), 0};
    ++used_;
  }
  ++s.count;
}

bool LineMultiset::lookUp(std::string_view line, uint32_t h, bool take) {
  if (slots_.empty()) return false;
  Slot& s = slots_[findSlot(line, h)];
  // A count of 0 covers both a line never added and a line whose copies were all taken.
  if (s.count == 0) return false;
  if (take) --s.count;
  return true;
}

int64_t LineMultiset::size() const {
  int64_t n = 0;
  for (const Slot& s : slots_) n += s.count;
  return n;
}

}  // namespace hv
