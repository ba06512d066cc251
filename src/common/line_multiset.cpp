#include "common/line_multiset.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace hv {

uint64_t LineMultiset::hashOf(std::string_view line) { return std::hash<std::string_view>{}(line) | 1; }

size_t LineMultiset::findSlot(std::string_view line, uint64_t h) const {
  for (size_t i = h & mask_;; i = (i + 1) & mask_) {
    const Slot& s = slots_[i];
    if (s.hash == 0) return i;
    if (s.hash == h && s.size == line.size() && std::memcmp(s.data, line.data(), line.size()) == 0) return i;
  }
}

void LineMultiset::grow() {
  std::vector<Slot> old(std::max<size_t>(1024, slots_.size() * 2));
  old.swap(slots_);
  mask_ = slots_.size() - 1;
  for (const Slot& s : old) {
    if (s.hash == 0) continue;
    size_t i = s.hash & mask_;
    while (slots_[i].hash != 0) i = (i + 1) & mask_;
    slots_[i] = s;
  }
}

void LineMultiset::add(std::string_view line) {
  if ((used_ + 1) * 2 > slots_.size()) grow();
  const uint64_t h = hashOf(line);
  Slot& s = slots_[findSlot(line, h)];
  if (s.hash == 0) {
    s = Slot{h, line.data(), line.size(), 0};
    ++used_;
  }
  ++s.count;
}

bool LineMultiset::contains(std::string_view line) const {
  if (slots_.empty()) return false;
  return slots_[findSlot(line, hashOf(line))].count > 0;
}

bool LineMultiset::take(std::string_view line) {
  if (slots_.empty()) return false;
  Slot& s = slots_[findSlot(line, hashOf(line))];
  if (s.count == 0) return false;
  --s.count;
  return true;
}

int64_t LineMultiset::size() const {
  int64_t n = 0;
  for (const Slot& s : slots_) n += s.count;
  return n;
}

}  // namespace hv
