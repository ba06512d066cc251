/*
 * Implements a one-way cancel flag with reactions, all guarded by one mutex. onCancel stores a
 * reaction under a fresh id, or runs it at once when already cancelled. cancel runs the reactions
 * once and clears them. A Registration erases its id on destruction or reassignment, taking the
 * same mutex.
 */
#include "jobs/cancellation.h"

#include <utility>

namespace hv {

void Cancellation::cancel() {
  // Reactions run under the lock so that dropping a registration waits for them.
  std::lock_guard lock(mu_);
  if (cancelled_) return;
  cancelled_ = true;
  for (auto& [id, fn] : reactions_) fn();
  reactions_.clear();
}

bool Cancellation::cancelled() const {
  std::lock_guard lock(mu_);
  return cancelled_;
}

Cancellation::Registration Cancellation::onCancel(std::function<void()> fn) {
  std::lock_guard lock(mu_);
  if (cancelled_) {
    fn();
    // An empty registration: there is nothing to release later.
    return Registration();
  }
  uint64_t id = nextId_++;
  reactions_.emplace(id, std::move(fn));
  return Registration(this, id);
}

Cancellation::Registration::Registration(Registration&& other) noexcept
    : owner_(std::exchange(other.owner_, nullptr)), id_(other.id_) {}

Cancellation::Registration& Cancellation::Registration::operator=(Registration&& other) noexcept {
  if (this != &other) {
    release();
    owner_ = std::exchange(other.owner_, nullptr);
    id_ = other.id_;
  }
  return *this;
}

Cancellation::Registration::~Registration() { release(); }

void Cancellation::Registration::release() {
  if (owner_ == nullptr) return;
  std::lock_guard lock(owner_->mu_);
  owner_->reactions_.erase(id_);
  owner_ = nullptr;
}

}  // namespace hv
