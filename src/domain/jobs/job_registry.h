#pragma once
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.h"
#include "domain/jobs/job_executor.h"

class Connection;

namespace jobs {

// A notification written inside the worker's finishing transaction and shown
// as a desktop notification after the commit (the AppNotificationDto JSON).
using NotificationRecord = nlohmann::ordered_json;

// The calls the worker and the job service make into other subsystems. Each
// slot is filled by the subsystem that owns it; an empty slot is skipped.
struct JobHooks {
  // Queues a scheduled backup (backup record + "backup" job) for a due schedule.
  std::function<Result<void>(AppState&, const std::string& output_path, const std::string& schedule_id,
                             int64_t retention_count)>
      queue_scheduled_backup;
  // Starts the runs of due occasion rules (at most 10 per call).
  std::function<Result<void>(AppState&, int64_t now)> enqueue_due_occasion_runs;
  // Records and shows reminders for campaigns starting within the next minute.
  std::function<Result<void>(AppState&, int64_t now)> emit_due_campaign_reminders;
  // Inside the caller's transaction: records a campaign notification; returns
  // the inserted record, or nothing when none was inserted.
  std::function<Result<std::optional<NotificationRecord>>(Connection&, const std::string& campaign_id,
                                                           const std::string& event_type, int64_t successful,
                                                           int64_t failed, int64_t now)>
      record_campaign_notification;
  // Shows desktop notifications; never fails.
  std::function<void(AppState&, const std::vector<NotificationRecord>&)> deliver_desktop;
  // Removes the stored pass phrase of a backup job (payload JSON); never fails.
  std::function<void(AppState&, const std::string& payload_json)> cleanup_job_secret;
};

// The executor for each job type plus the hooks. Filled once at start-up
// (register_all_job_handlers); tests may replace entries.
class JobRegistry {
 public:
  void add(const std::string& job_type, std::shared_ptr<JobExecutor> executor) {
    std::lock_guard<std::mutex> lock(mutex_);
    executors_[job_type] = std::move(executor);
  }
  std::shared_ptr<JobExecutor> find(const std::string& job_type) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = executors_.find(job_type);
    return it == executors_.end() ? nullptr : it->second;
  }

  JobHooks hooks;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::shared_ptr<JobExecutor>> executors_;
};

// An executor from a plain function, for services that expose one.
class FunctionJobExecutor final : public JobExecutor {
 public:
  using Fn = std::function<JobOutcome(AppState&, JobContext&)>;
  explicit FunctionJobExecutor(Fn fn) : fn_(std::move(fn)) {}
  JobOutcome execute(AppState& state, JobContext& job) override { return fn_(state, job); }

 private:
  Fn fn_;
};

inline std::shared_ptr<JobExecutor> make_executor(FunctionJobExecutor::Fn fn) {
  return std::make_shared<FunctionJobExecutor>(std::move(fn));
}

}  // namespace jobs
