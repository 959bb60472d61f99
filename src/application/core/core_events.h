#pragma once
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

class AppState;

// A job the worker has just finished (after the commit).
struct JobFinished {
  std::string job_id;
  std::string job_type;
  std::string status;          // the job's status after the run ("completed", "failed", "pending"...)
  bool final_failure = false;  // failed with no attempt left
  int64_t at = 0;
};

// The core's events and their subscribers. Modules subscribe at registration;
// services publish after their change is committed. A subscriber's exception
// is caught and dropped: an event never undoes or fails the change behind it.
class CoreEvents {
 public:
  using StateFn = std::function<void(AppState&)>;
  using JobFn = std::function<void(AppState&, const JobFinished&)>;

  CoreEvents() = default;
  CoreEvents(const CoreEvents& o) { copy_from(o); }
  CoreEvents& operator=(const CoreEvents& o) {
    if (this != &o) copy_from(o);
    return *this;
  }

  // Contacts were created, changed or removed (→ contact sync).
  void on_contacts_changed(StateFn f) { add(contacts_changed_, std::move(f)); }
  // The preferences were saved (→ tray texts).
  void on_preferences_saved(StateFn f) { add(preferences_saved_, std::move(f)); }
  // The worker finished a run of a job (→ notifications).
  void on_job_finished(JobFn f) { add(job_finished_, std::move(f)); }

  void contacts_changed(AppState& s) const { publish(contacts_changed_, s); }
  void preferences_saved(AppState& s) const { publish(preferences_saved_, s); }
  void job_finished(AppState& s, const JobFinished& e) const { publish(job_finished_, s, e); }

 private:
  template <class F>
  void add(std::vector<F>& list, F f) {
    std::lock_guard<std::mutex> lock(mutex_);
    list.push_back(std::move(f));
  }
  // Subscribers run outside the lock so they may publish or subscribe themselves.
  template <class F, class... A>
  void publish(const std::vector<F>& list, AppState& s, const A&... a) const {
    std::vector<F> copy;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      copy = list;
    }
    for (const auto& f : copy) {
      try {
        f(s, a...);
      } catch (...) {
      }
    }
  }
  void copy_from(const CoreEvents& o) {
    std::lock_guard<std::mutex> theirs(o.mutex_);
    std::lock_guard<std::mutex> mine(mutex_);
    contacts_changed_ = o.contacts_changed_;
    preferences_saved_ = o.preferences_saved_;
    job_finished_ = o.job_finished_;
  }

  mutable std::mutex mutex_;
  std::vector<StateFn> contacts_changed_;
  std::vector<StateFn> preferences_saved_;
  std::vector<JobFn> job_finished_;
};
