#pragma once
#include "domain/jobs/job_registry.h"

// Fills the executor of each job type and the worker's hooks. Each subsystem
// that owns a job type or a hook adds one call here.
void register_all_job_handlers(jobs::JobRegistry& r);
