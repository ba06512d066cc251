#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace hv {

// A multiset of the lines of one text (split at each "\n"; a text ending with a line break
// has a last, empty line), each line first passed through a shaping function such as
// trimming. Lines are views into the text, which must outlive the set and be shorter than
// 4 GiB.
//
// One flat open-addressing table of 16-byte slots, each with a part of its line's hash, so
// that a probe reads the text only when the hashes agree. Lines are taken in blocks whose
// slots are fetched from memory before any of them is looked at: on texts of many
// megabytes the time goes into waiting for memory, and this keeps the cost per line
// nearly flat as texts grow, without holding a list of every line.
class LineMultiset {
 public:
  template <class Shape>
  LineMultiset(std::string_view text, Shape shape);
  explicit LineMultiset(std::string_view text) : LineMultiset(text, [](std::string_view l) { return l; }) {}

  // The lines still held, repeats counted.
  int64_t size() const;

  // For each line of other, shaped, in order, calls found(line, held), where held tells
  // whether an equal line was in the set; with take, one such line is taken away. Stops
  // when found returns false.
  template <class Shape, class Found>
  void lookUpEach(std::string_view other, Shape shape, bool take, Found found);

 private:
  struct Slot {
    uint32_t hash = 0;  // 0: empty
    uint32_t offset = 0;
    uint32_t size = 0;
    uint32_t count = 0;
  };
  static constexpr size_t kBlock = 32;
  struct Block {
    std::array<std::string_view, kBlock> lines;
    std::array<uint32_t, kBlock> hashes;
    size_t n = 0;
  };

  // Calls each(block) for the shaped lines of text, kBlock at a time.
  template <class Shape, class Each>
  void forEachBlock(std::string_view text, Shape& shape, Each each) const;

  static uint32_t hashOf(std::string_view line);
  size_t findSlot(std::string_view line, uint32_t h) const;
  void prefetch(uint32_t h) const;
  bool lookUp(std::string_view line, uint32_t h, bool take);
  void add(std::string_view line, uint32_t h);
  void grow();

  std::string_view text_;
  std::vector<Slot> slots_;
  size_t mask_ = 0;
  size_t used_ = 0;
};

template <class Shape, class Each>
void LineMultiset::forEachBlock(std::string_view text, Shape& shape, Each each) const {
  Block b;
  bool more = true;
  while (more) {
    b.n = 0;
    while (more && b.n < kBlock) {
      const size_t end = text.find('\n');
      std::string_view line = text.substr(0, end);
      if (end == std::string_view::npos) {
        more = false;
      } else {
        text.remove_prefix(end + 1);
      }
      line = shape(line);
      b.lines[b.n] = line;
      b.hashes[b.n] = hashOf(line);
      prefetch(b.hashes[b.n]);
      ++b.n;
    }
    if (!each(b)) return;
  }
}

template <class Shape>
LineMultiset::LineMultiset(std::string_view text, Shape shape) : text_(text) {
  forEachBlock(text, shape, [this](const Block& b) {
    if ((used_ + b.n) * 2 > slots_.size()) grow();
    for (size_t i = 0; i < b.n; ++i) add(b.lines[i], b.hashes[i]);
    return true;
  });
}

template <class Shape, class Found>
void LineMultiset::lookUpEach(std::string_view other, Shape shape, bool take, Found found) {
  forEachBlock(other, shape, [&](const Block& b) {
    for (size_t i = 0; i < b.n; ++i) {
      if (!found(b.lines[i], lookUp(b.lines[i], b.hashes[i], take))) return false;
    }
    return true;
  });
}

}  // namespace hv
