/*
 * Pure helpers for the job queue: a retry back-off with a per-job spread, and the parsing, naming
 * and checking of control actions against a stored status.
 */
#include "domain/jobs/job_rules.h"

#include <algorithm>
#include <limits>

namespace jobs {

int64_t retry_spread_ms(std::string_view job_id) {
  uint64_t h = 0;
  // Polynomial hash of the id's bytes; unsigned overflow wraps, and mod 251 keeps the spread
  // within 0..250 ms.
  for (unsigned char b : job_id) h = h * 31 + b;
  return static_cast<int64_t>(h % 251);
}

int64_t retry_delay_ms(std::string_view job_id, int64_t attempt_number) {
  // attempt - 1, saturating at the lower bound.
  int64_t exp = attempt_number == std::numeric_limits<int64_t>::min() ? attempt_number : attempt_number - 1;
  // Example: attempt 3 gives exp 2 and 4 000 ms; attempt 9 or later stops at 1 000 << 8 = 256 000
  // ms; attempt 1 or below gives 1 000 ms.
  int64_t base = exp <= 0 ? 1'000 : 1'000LL << std::min<int64_t>(exp, 8);
  base = std::min<int64_t>(base, 300'000);
  return base + retry_spread_ms(job_id);
}

Result<JobControlAction> parse_control_action(std::string_view w) {
  if (w == "pause") return JobControlAction::Pause;
  if (w == "resume") return JobControlAction::Resume;
  if (w == "cancel") return JobControlAction::Cancel;
  if (w == "retry") return JobControlAction::Retry;
  return AppError::validation("unsupported job action");
}

const char* action_word(JobControlAction a) {
  switch (a) {
    case JobControlAction::Pause: return "pause";
    case JobControlAction::Resume: return "resume";
    case JobControlAction::Cancel: return "cancel";
    case JobControlAction::Retry: return "retry";
  }
  // Reached only for a value outside the four enumerators.
  return "";
}

Result<void> validate_transition(std::string_view s, JobControlAction a) {
  bool allowed = false;
  switch (a) {
    case JobControlAction::Pause: allowed = s == "pending" || s == "running"; break;
    case JobControlAction::Resume: allowed = s == "paused"; break;
    case JobControlAction::Cancel: allowed = s == "pending" || s == "running" || s == "paused"; break;
    case JobControlAction::Retry: allowed = s == "failed"; break;
  }
  // E.g. resume on a running job, or retry on a paused one, gives a conflict error.
  if (!allowed) return AppError::conflict("the job cannot perform that action from its current state");
  return {};
}

}  // namespace jobs
