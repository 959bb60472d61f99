#pragma once
// Pure rules of the job queue: retry back-off and the allowed control actions.
#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.h"

namespace jobs {

// Delay before a failed attempt is tried again: 1 s x 2^(attempt-1), at most
// 256 s, plus a 0..250 ms spread derived from the job id (the same for every
// retry of one job).
int64_t retry_delay_ms(std::string_view job_id, int64_t attempt_number);
int64_t retry_spread_ms(std::string_view job_id);

enum class JobControlAction { Pause, Resume, Cancel, Retry };

// Exact words "pause", "resume", "cancel", "retry".
Result<JobControlAction> parse_control_action(std::string_view word);
const char* action_word(JobControlAction a);

// Whether a job in the stored status may take the action.
Result<void> validate_transition(std::string_view status, JobControlAction action);

}  // namespace jobs
