#pragma once
// Errors are values: an operation that can fail returns Result<T> (or Status when it has
// no value). An Error carries a one-line message. Copies of one Error share identity, so
// a well-known error value (such as the not-linked error) is recognised with `is`, never
// by comparing its words.
#include <expected>
#include <memory>
#include <string>
#include <utility>

namespace hv {

class Error {
 public:
  explicit Error(std::string message) : message_(std::make_shared<const std::string>(std::move(message))) {}
  const std::string& message() const { return *message_; }
  bool is(const Error& other) const { return message_ == other.message_; }

 private:
  std::shared_ptr<const std::string> message_;
};

template <class T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

inline std::unexpected<Error> fail(std::string message) { return std::unexpected<Error>(Error(std::move(message))); }
inline std::unexpected<Error> fail(const Error& e) { return std::unexpected<Error>(e); }
inline Status ok() { return {}; }

}  // namespace hv
