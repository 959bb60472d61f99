#include "app/register_jobs.h"

void register_notification_hooks(jobs::JobRegistry& r);

void register_all_job_handlers(jobs::JobRegistry& r) {
  register_notification_hooks(r);
}
