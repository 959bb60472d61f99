/*
 * Wires each job type to its executor and gives the worker its hooks. Notification hooks are
 * registered first. Retention jobs run through the privacy service with the job's JSON payload,
 * while backup, restore and data-export jobs share one data-portability executor. The
 * scheduled-backup hook queues a backup tagged "scheduled" and passes std::nullopt as the last
 * argument.
 */
#include "app/register_jobs.h"

#include "application/data_portability/data_portability_service.h"
#include "application/privacy/retention.h"

void register_notification_hooks(jobs::JobRegistry& r);

void register_all_job_handlers(jobs::JobRegistry& r) {
  register_notification_hooks(r);
  r.add(jobs::kRetention, jobs::make_executor([](AppState& state, jobs::JobContext& job) {
          return PrivacyService::execute_retention_job(state, job.payload_json());
        }));
  for (const char* type : {jobs::kBackup, jobs::kRestore, jobs::kDataExport})
    r.add(type, jobs::make_executor(DataPortabilityService::execute_job));
  r.hooks.cleanup_job_secret = DataPortabilityService::cleanup_job_secret;
  r.hooks.queue_scheduled_backup = [](AppState& state, const std::string& output_path, const std::string& schedule_id,
                                      int64_t retention_count) -> Result<void> {
    PV_TRY(DataPortabilityService::queue_backup(state, output_path, "scheduled", schedule_id, retention_count,
                                                std::nullopt));
    return {};
  };
}
