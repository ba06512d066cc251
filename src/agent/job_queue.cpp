/*
 * A bounded deque guarded by one mutex and one condition variable, which wakes both pushers
 * waiting for room and the consumer waiting for a job. stop empties it and releases every waiter.
 */
#include "agent/job_queue.h"

namespace hv {

bool JobQueue::push(Job job, const StopToken& stop) {
  StopCallback wake(stop, [this] {
    { std::lock_guard lock(mu_); }
    cv_.notify_all();
  });
  std::unique_lock lock(mu_);
  cv_.wait(lock, [&] { return stopped_ || jobs_.size() < kCapacity || stop.stop_requested(); });
  // A stop request fails the push only while the queue is still full; if there is room, the job is
  // queued anyway.
  if (stopped_ || jobs_.size() >= kCapacity) return false;
  jobs_.push_back(std::move(job));
  lock.unlock();
  cv_.notify_all();
  return true;
}

std::optional<Job> JobQueue::pop() {
  std::unique_lock lock(mu_);
  cv_.wait(lock, [this] { return stopped_ || !jobs_.empty(); });
  if (stopped_) return std::nullopt;
  Job job = std::move(jobs_.front());
  jobs_.pop_front();
  lock.unlock();
  cv_.notify_all();
  return job;
}

void JobQueue::stop() {
  {
    std::lock_guard lock(mu_);
    stopped_ = true;
    jobs_.clear();
  }
  cv_.notify_all();
}

size_t JobQueue::size() const {
  std::lock_guard lock(mu_);
  return jobs_.size();
}

}  // namespace hv
