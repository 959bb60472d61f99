#include "app/register_jobs.h"

void register_all_job_handlers(jobs::JobRegistry& r) {
  (void)r;
}
