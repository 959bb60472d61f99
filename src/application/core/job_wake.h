#pragma once
#include <cstdint>
#include <functional>
#include <mutex>

// Tells the queue worker that a job has just become claimable (queued,
// resumed, retried, restarted), so that it claims it now rather than at the
// end of its idle wait. Rung after the commit that made the job claimable; a
// ring while no worker listens is simply lost (a worker's first pass finds
// every waiting job anyway).
class JobWake {
 public:
  void ring() {
    std::function<void()> listener;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++rings_;
      listener = listener_;
    }
    if (listener) listener();
  }

  // The worker's side: `on_ring` runs on the ringing thread, so it only
  // signals. Replaces any earlier listener; returns the token that ends it.
  uint64_t listen(std::function<void()> on_ring) {
    std::lock_guard<std::mutex> lock(mutex_);
    listener_ = std::move(on_ring);
    return ++token_;
  }
  void stop_listening(uint64_t token) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (token == token_) listener_ = nullptr;
  }

  // How many times it was rung (for diagnostics and tests).
  uint64_t rings() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return rings_;
  }

 private:
  mutable std::mutex mutex_;
  std::function<void()> listener_;
  uint64_t rings_ = 0;
  uint64_t token_ = 0;
};

// Rings `wake` when the result `r` of a committed operation succeeded, and
// hands `r` back: `return ring_on_success(state.job_wake, state.db.with(...));`
template <class R>
R ring_on_success(JobWake& wake, R r) {
  if (r.ok()) wake.ring();
  return r;
}
