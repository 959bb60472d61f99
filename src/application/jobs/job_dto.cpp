/*
 * Turns job query rows into JobDto values and serializes job data to ordered JSON. Keys are
 * camelCase and keep a fixed order. A JobPage is written as the shared page JSON plus the status
 * counts.
 */
#include "application/jobs/job_dto.h"

#include "common/page_json.h"
#include "common/strict_json.h"

namespace jobs {

using ojson = nlohmann::ordered_json;

// Columns are read by position, so each index must match the order in kJobColumns. Column 17 is
// the computed highest checkpoint sequence, which is 0 when the job has none.
JobDto map_job(Statement& r) {
  JobDto d;
  d.id = r.text(0);
  d.job_type = r.text(1);
  d.status = r.text(2);
  d.priority = r.i64(3);
  d.progress_current = r.i64(4);
  d.progress_total = r.i64(5);
  d.progress_message_key = r.opt_text(6);
  d.scheduled_at = r.opt_i64(7);
  d.started_at = r.opt_i64(8);
  d.completed_at = r.opt_i64(9);
  d.attempt_count = r.i64(10);
  d.max_attempts = r.i64(11);
  // The flags are stored as integers, and any nonzero value reads as true.
  d.pause_requested = r.i64(12) != 0;
  d.cancel_requested = r.i64(13) != 0;
  d.last_error_code = r.opt_text(14);
  d.last_error_detail_safe = r.opt_text(15);
  // The value stays unset when the column is NULL, so a job with no recorded error has no
  // retryable flag rather than false.
  if (auto v = r.opt_i64(16)) d.last_error_retryable = *v != 0;
  d.checkpoint_sequence = r.i64(17);
  d.created_at = r.i64(18);
  d.updated_at = r.i64(19);
  return d;
}


ojson to_json(const JobDto& d) {
  return ojson{{"id", d.id},
               {"jobType", d.job_type},
               {"status", d.status},
               {"priority", d.priority},
               {"progressCurrent", d.progress_current},
               {"progressTotal", d.progress_total},
               {"progressMessageKey", or_null(d.progress_message_key)},
               {"scheduledAt", or_null(d.scheduled_at)},
               {"startedAt", or_null(d.started_at)},
               {"completedAt", or_null(d.completed_at)},
               {"attemptCount", d.attempt_count},
               {"maxAttempts", d.max_attempts},
               {"pauseRequested", d.pause_requested},
               {"cancelRequested", d.cancel_requested},
               {"lastErrorCode", or_null(d.last_error_code)},
               {"lastErrorDetailSafe", or_null(d.last_error_detail_safe)},
               {"lastErrorRetryable", or_null(d.last_error_retryable)},
               {"checkpointSequence", d.checkpoint_sequence},
               {"createdAt", d.created_at},
               {"updatedAt", d.updated_at}};
}

ojson to_json(const JobSummaryDto& s) {
  return ojson{{"active", s.active}, {"pending", s.pending},   {"running", s.running},
               {"paused", s.paused}, {"failed", s.failed},     {"completed", s.completed}};
}

ojson to_json(const JobPage& p) {
  // The summary is added after the keys page_json wrote, and ordered_json keeps it in that
  // position.
  ojson j = page_json(p);
  j["summary"] = to_json(p.summary);
  return j;
}

}  // namespace jobs
