#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace hv {

// Bytes of a command's combined output that a run keeps.
inline constexpr size_t kCommandOutputCap = 1048576;

// A byte buffer that keeps at most `max` bytes. Writing never fails and always reports
// every byte as taken, so a child never sees its output refused; what does not fit is
// dropped.
class limitedBuffer {
 public:
  explicit limitedBuffer(size_t max) : max_(max) {}

  size_t write(std::string_view data) {
    if (buf_.size() < max_) buf_.append(data.substr(0, max_ - buf_.size()));
    return data.size();
  }
  const std::string& str() const { return buf_; }
  std::string take() { return std::move(buf_); }
  size_t size() const { return buf_.size(); }

 private:
  std::string buf_;
  size_t max_;
};

}  // namespace hv
