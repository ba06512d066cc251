#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace hv {

// A multiset of lines, kept as views into texts that outlive it, in one flat
// open-addressing table. Each slot holds its line's hash, so a probe reads the text only
// when the hashes agree: on texts of many megabytes this costs far fewer cache misses
// than a table of nodes.
class LineMultiset {
 public:
  void add(std::string_view line);
  bool contains(std::string_view line) const;
  // Takes one equal line away; false when none is left.
  bool take(std::string_view line);
  // The lines still held, repeats counted.
  int64_t size() const;

 private:
  struct Slot {
    uint64_t hash = 0;  // 0: empty
    const char* data = nullptr;
    size_t size = 0;
    int64_t count = 0;
  };

  static uint64_t hashOf(std::string_view line);
  size_t findSlot(std::string_view line, uint64_t h) const;
  void grow();

  std::vector<Slot> slots_;
  size_t mask_ = 0;
  size_t used_ = 0;
};

}  // namespace hv
