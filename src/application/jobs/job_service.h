#pragma once
#include <optional>
#include <string>

#include "application/core/app_state.h"
#include "application/jobs/job_dto.h"
#include "application/jobs/job_transition.h"
#include "common/result.h"

namespace jobs {

// The read side and the user's control of the persistent job queue, and the
// lease recovery shared by the worker and the start-up recovery.
namespace JobService {

Result<JobDto> get(AppState& state, const std::string& job_id);
Result<JobPage> list(AppState& state, const JobQuery& query);
Result<JobDto> control(AppState& state, const JobControlInput& input);

// Takes back running jobs whose lease is gone (all running jobs when force).
// Jobs leased to `spare_owner` are left alone: that worker is alive and still
// holds them. Returns the number of jobs handled.
Result<int64_t> recover_leases_at(AppState& state, int64_t now, bool force,
                                  const std::optional<std::string>& spare_owner = std::nullopt);
// At start-up nothing runs yet: every running job was interrupted.
Result<int64_t> recover_after_restart(AppState& state);

}  // namespace JobService

// A running job that stops outside the executor (lease recovery, shutdown)
// while the user's cancel or pause request is on it: the request is honoured
// as the finishing step would. Returns true when it handled the job.
bool apply_pending_request(Connection& c, const JobTypeRegistry& types, const std::string& job_id,
                           const std::string& job_type, int64_t now, bool attempts_left);

}  // namespace jobs
