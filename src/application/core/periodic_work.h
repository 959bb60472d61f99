#pragma once
#include <algorithm>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "common/result.h"

class AppState;

// Work the queue worker does on each pass before it claims a job (due
// schedules, reminders...). Registered by the module that owns it.
struct PeriodicTask {
  std::string name;
  // Tasks run in ascending order; the slots in use are listed in
  // docs/architecture.md (10 backup schedules, 20 occasion runs, 30 campaign reminders).
  int order = 100;
  // A failure of a best-effort task is ignored; any other failure ends the pass.
  bool best_effort = false;
  std::function<Result<void>(AppState&, int64_t now)> run;
};

class PeriodicWork {
 public:
  PeriodicWork() = default;
  PeriodicWork(const PeriodicWork& o) : tasks_(o.tasks()) {}
  PeriodicWork& operator=(const PeriodicWork& o) {
    if (this != &o) {
      auto copy = o.tasks();
      std::lock_guard<std::mutex> lock(mutex_);
      tasks_ = std::move(copy);
    }
    return *this;
  }

  // Adds a task; one with the same name is replaced.
  void add(PeriodicTask t) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::erase_if(tasks_, [&](const PeriodicTask& e) { return e.name == t.name; });
    tasks_.push_back(std::move(t));
    std::stable_sort(tasks_.begin(), tasks_.end(),
                     [](const PeriodicTask& a, const PeriodicTask& b) { return a.order < b.order; });
  }
  // The tasks in running order.
  std::vector<PeriodicTask> tasks() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return tasks_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<PeriodicTask> tasks_;
};
