#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

namespace hv {

// The cancellation of a task's work. Once cancelled it stays cancelled. Any thread may
// cancel it or ask; cancelling again does nothing more.
class Cancellation {
 public:
  Cancellation() = default;
  Cancellation(const Cancellation&) = delete;
  Cancellation& operator=(const Cancellation&) = delete;

  void cancel();
  bool cancelled() const;

  // Keeps a reaction to cancel() for as long as it lives. Dropping it waits until a
  // reaction that is running has finished, so the reaction may use objects that live at
  // least as long as the registration.
  class Registration {
   public:
    Registration() = default;
    Registration(Registration&& other) noexcept;
    Registration& operator=(Registration&& other) noexcept;
    ~Registration();

   private:
    friend class Cancellation;
    Registration(Cancellation* owner, uint64_t id) : owner_(owner), id_(id) {}
    void release();
    Cancellation* owner_ = nullptr;
    uint64_t id_ = 0;
  };

  // Runs `fn` when cancel() is called, on the cancelling thread; at once, on this thread,
  // when already cancelled. `fn` must be quick and must not use this Cancellation.
  [[nodiscard]] Registration onCancel(std::function<void()> fn);

 private:
  mutable std::mutex mu_;
  bool cancelled_ = false;
  uint64_t nextId_ = 1;
  std::map<uint64_t, std::function<void()>> reactions_;
};

}  // namespace hv
