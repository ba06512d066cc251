#pragma once
// The poll loop's queue of ordinary jobs: bounded, one consumer, dropped on stop.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include "common/stop.h"

#include "service/records.h"

namespace hv {

class JobQueue {
 public:
  static constexpr size_t kCapacity = 64;

  // Adds a job, first waiting while the queue is full. False when the queue was stopped
  // or stop was requested while waiting (the job is then not queued).
  bool push(Job job, const StopToken& stop = {});
  // The next job, waiting for one; nothing once the queue is stopped.
  std::optional<Job> pop();
  // Drops the waiting jobs and wakes everyone; pop and push fail from now on.
  void stop();
  size_t size() const;

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Job> jobs_;
  bool stopped_ = false;
};

}  // namespace hv
