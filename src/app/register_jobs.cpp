#include "app/register_jobs.h"

#include "application/imports/import_service.h"
#include "application/privacy/retention.h"

void register_notification_hooks(jobs::JobRegistry& r);

void register_all_job_handlers(jobs::JobRegistry& r) {
  register_notification_hooks(r);
  r.add(jobs::kRetention, jobs::make_executor([](AppState& state, jobs::JobContext& job) {
          return PrivacyService::execute_retention_job(state, job.payload_json());
        }));
  r.add(jobs::kContactImport, jobs::make_executor([](AppState& state, jobs::JobContext& job) {
          return imports::ImportService(state).execute_job(job.job_id(), job.payload_json());
        }));
}
