#pragma once
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

// Work that a module asks the queue worker to do on its next pass, by name.
// The caller rings AppState::job_wake after recording it, so that the pass
// comes now instead of after the worker's idle wait. Requests of one name made before the worker takes them are one
// request: a burst of changes makes one run. The module's periodic task takes
// the request; whoever makes one (an event subscriber, say) never waits for
// the work.
class WorkerRequests {
 public:
  // Records a request made at `at_ms` (a steady clock; the first request since
  // the last take keeps its time).
  void request(const std::string& name, int64_t at_ms) {
    std::lock_guard<std::mutex> lock(mutex_);
    pending_.try_emplace(name, at_ms);
  }
  // The time of the first request of `name` not yet taken, leaving it in place.
  std::optional<int64_t> first_request(const std::string& name) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = pending_.find(name);
    if (it == pending_.end()) return std::nullopt;
    return it->second;
  }
  // Takes the request of `name`; true when there was one.
  bool take(const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    return pending_.erase(name) > 0;
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::string, int64_t> pending_;
};
