/*
 * Carries out each job status change as a single move. move_sql picks the UPDATE for the move, and
 * transition_job binds the shared parameter list and runs it. When a row changed, a claim opens a
 * job_attempts row; any other move closes the open attempt and passes the resulting status to the
 * type's mirror_status hook. Callers fill a JobTransition and run this inside their own
 * transaction. status_after derives the resulting status from the move alone.
 */
#include "application/jobs/job_transition.h"

#include <sqlite3.h>

#include "common/uuid.h"

namespace jobs {

namespace {

// What each move writes. ?1 now, ?2 job id; the extra values are bound by name below.
const char* move_sql(JobMove m) {
  // Each statement must use the numbering of the binding table in transition_job: ?5 total, ?6
  // next run, ?7 delay, ?8 code, ?9 detail, ?10 retryable, ?11 hold, ?12 payload, ?13 current.
  switch (m) {
    case JobMove::Claim:
      // The status guard lets only one of two competing claims change the row. coalesce keeps the
      // first run's start time across retries.
      return "UPDATE jobs SET status='running',started_at=coalesce(started_at,?1),attempt_count=attempt_count+1,"
             "lease_owner=?3,lease_until=?1+?4,last_heartbeat_at=?1,updated_at=?1 WHERE id=?2 AND status='pending'";
    case JobMove::Complete:
      // Progress is raised to at least the total; for example 7 of 10 becomes 10, while 12 of 10
      // stays 12.
      return "UPDATE jobs SET status='completed',progress_current=max(progress_total,progress_current),"
             "completed_at=?1,lease_owner=NULL,lease_until=NULL,pause_requested=0,cancel_requested=0,"
             "last_error_code=NULL,last_error_detail_safe=NULL,last_error_retryable=NULL,last_heartbeat_at=?1,"
             "updated_at=?1 WHERE id=?2";
    case JobMove::Reschedule:
      // Starts a fresh run at ?6 and grants five more attempts than were used; for example,
      // attempt_count 4 gives max_attempts 9.
      return "UPDATE jobs SET status='pending',progress_current=0,progress_total=?5,scheduled_at=?6,started_at=NULL,"
             "completed_at=NULL,max_attempts=attempt_count+5,lease_owner=NULL,lease_until=NULL,pause_requested=0,"
             "cancel_requested=0,last_error_code=NULL,last_error_detail_safe=NULL,last_error_retryable=NULL,"
             "last_heartbeat_at=?1,updated_at=?1 WHERE id=?2";
    case JobMove::Pause:
      return "UPDATE jobs SET status='paused',lease_owner=NULL,lease_until=NULL,pause_requested=0,"
             "last_heartbeat_at=?1,updated_at=?1 WHERE id=?2";
    case JobMove::Cancel:
      return "UPDATE jobs SET status='cancelled',completed_at=?1,lease_owner=NULL,lease_until=NULL,"
             "pause_requested=0,cancel_requested=0,last_heartbeat_at=?1,updated_at=?1 WHERE id=?2";
    case JobMove::RetryLater:
      // For example, now 1000 and delay 5000 schedule the job at 6000.
      return "UPDATE jobs SET status='pending',scheduled_at=?1+?7,completed_at=NULL,lease_owner=NULL,"
             "lease_until=NULL,pause_requested=0,cancel_requested=0,last_error_code=?8,last_error_detail_safe=?9,"
             "last_error_retryable=1,last_heartbeat_at=?1,updated_at=?1 WHERE id=?2";
    case JobMove::Fail:
      return "UPDATE jobs SET status='failed',completed_at=?1,lease_owner=NULL,lease_until=NULL,"
             "pause_requested=0,cancel_requested=0,last_error_code=?8,last_error_detail_safe=?9,"
             "last_error_retryable=0,last_heartbeat_at=?1,updated_at=?1 WHERE id=?2";
    case JobMove::ShutDown:
      // Requeues the job immediately with a retryable error and leaves any pause or cancel request
      // in place.
      return "UPDATE jobs SET status='pending',scheduled_at=?1,completed_at=NULL,lease_owner=NULL,lease_until=NULL,"
             "last_heartbeat_at=?1,last_error_code=?8,last_error_detail_safe=?9,last_error_retryable=1,updated_at=?1 "
             "WHERE id=?2";
    case JobMove::Recover:
      // ?10 decides the outcome: when true, the job is pending again from now; when false, it is
      // failed with completed_at set.
      return "UPDATE jobs SET status=CASE WHEN ?10 THEN 'pending' ELSE 'failed' END,"
             "scheduled_at=CASE WHEN ?10 THEN ?1 ELSE scheduled_at END,"
             "completed_at=CASE WHEN ?10 THEN NULL ELSE ?1 END,lease_owner=NULL,lease_until=NULL,"
             "last_heartbeat_at=?1,last_error_code=?8,last_error_detail_safe=?9,last_error_retryable=?10,"
             "updated_at=?1 WHERE id=?2";
    case JobMove::RequestPause:
      // Request moves only set a flag; the status stays running until the job's run ends.
      return "UPDATE jobs SET pause_requested=1,updated_at=?1 WHERE id=?2";
    case JobMove::PauseWaiting:
      return "UPDATE jobs SET status='paused',pause_requested=0,lease_owner=NULL,lease_until=NULL,updated_at=?1 "
             "WHERE id=?2";
    case JobMove::Resume:
      return "UPDATE jobs SET status='pending',pause_requested=0,cancel_requested=0,scheduled_at=?1,"
             "completed_at=NULL,updated_at=?1 WHERE id=?2";
    case JobMove::RequestCancel:
      return "UPDATE jobs SET cancel_requested=1,updated_at=?1 WHERE id=?2";
    case JobMove::CancelWaiting:
      return "UPDATE jobs SET status='cancelled',cancel_requested=0,pause_requested=0,completed_at=?1,"
             "lease_owner=NULL,lease_until=NULL,updated_at=?1 WHERE id=?2";
    case JobMove::Retry:
      // Grants min(max_attempts, 3) attempts beyond those used; for example, 3 of 3 becomes 6, and
      // a limit of 1 gives attempt_count plus 1.
      return "UPDATE jobs SET status='pending',max_attempts=attempt_count+min(max_attempts,3),scheduled_at=?1,"
             "started_at=NULL,completed_at=NULL,lease_owner=NULL,lease_until=NULL,pause_requested=0,"
             "cancel_requested=0,last_error_code=NULL,last_error_detail_safe=NULL,last_error_retryable=NULL,"
             "updated_at=?1 WHERE id=?2";
    // For example, 3 of 3 becomes 6, while 1 of 3 keeps 3; a running job is left untouched.
    case JobMove::ResumeGranting:
      // A job that used up its attempts could never be claimed again after a resume.
      return "UPDATE jobs SET status='pending',pause_requested=0,cancel_requested=0,scheduled_at=?1,"
             "completed_at=NULL,max_attempts=CASE WHEN attempt_count>=max_attempts THEN attempt_count+3 "
             "ELSE max_attempts END,updated_at=?1 WHERE id=?2 AND status<>'running'";
    case JobMove::WithdrawPause:
      return "UPDATE jobs SET pause_requested=0,updated_at=?1 WHERE id=?2 AND status='running'";
    case JobMove::RestartRun:
      // Restarts only a finished job, with progress reset, the campaign message key and three
      // further attempts.
      return "UPDATE jobs SET status='pending',progress_current=0,progress_total=?5,scheduled_at=?1,started_at=NULL,"
             "completed_at=NULL,max_attempts=attempt_count+3,lease_owner=NULL,lease_until=NULL,pause_requested=0,"
             "cancel_requested=0,last_error_code=NULL,last_error_detail_safe=NULL,last_error_retryable=NULL,"
             "progress_message_key='jobs.progress.campaign',last_heartbeat_at=NULL,updated_at=?1 "
             "WHERE id=?2 AND status IN ('completed','failed','cancelled')";
    case JobMove::Rearm:
      // ?11 holds the job as paused instead of pending; the payload is replaced, and a running job
      // is left untouched.
      return "UPDATE jobs SET status=CASE WHEN ?11 THEN 'paused' ELSE 'pending' END,payload_json=?12,"
             "progress_total=?5,progress_current=0,scheduled_at=?6,pause_requested=0,cancel_requested=0,"
             "started_at=NULL,completed_at=NULL,lease_owner=NULL,lease_until=NULL,last_error_code=NULL,"
             "last_error_detail_safe=NULL,last_error_retryable=NULL,updated_at=?1 WHERE id=?2 AND status<>'running'";
    case JobMove::Resize:
      // A NULL ?13 keeps the current progress.
      return "UPDATE jobs SET progress_total=?5,progress_current=coalesce(?13,progress_current),updated_at=?1 "
             "WHERE id=?2";
  }
  return "";
}

// Closes the attempt a run ended with; control moves touch no attempt.
void close_attempt(Connection& c, const JobTransition& t) {
  const std::optional<std::string> code = t.code, detail = t.detail_safe;
  // Only moves that end a run close the attempt; Reschedule counts as completed.
  switch (t.move) {
    case JobMove::Complete:
    case JobMove::Reschedule: finish_attempt(c, t.job_id, t.now, "completed"); break;
    case JobMove::Pause: finish_attempt(c, t.job_id, t.now, "paused"); break;
    case JobMove::Cancel: finish_attempt(c, t.job_id, t.now, "cancelled"); break;
    case JobMove::RetryLater: finish_attempt(c, t.job_id, t.now, "retry_scheduled", code, detail, true); break;
    case JobMove::Fail: finish_attempt(c, t.job_id, t.now, "failed", code, detail, false); break;
    case JobMove::ShutDown: finish_attempt(c, t.job_id, t.now, "shutdown", code, detail, true); break;
    case JobMove::Recover: finish_attempt(c, t.job_id, t.now, "interrupted", code, detail, t.retryable); break;
    default: break;
  }
}

}  // namespace

// Derived from the move alone, without reading the row. Claim and the request moves leave the job
// running, and Resize returns an empty string for an unchanged status.
std::string status_after(const JobTransition& t) {
  switch (t.move) {
    case JobMove::Claim:
    case JobMove::RequestPause:
    case JobMove::RequestCancel: return "running";
    case JobMove::Complete: return "completed";
    case JobMove::Reschedule:
    case JobMove::RetryLater:
    case JobMove::ShutDown:
    case JobMove::Resume:
    case JobMove::Retry:
    case JobMove::ResumeGranting:
    case JobMove::RestartRun: return "pending";
    case JobMove::WithdrawPause: return "running";
    case JobMove::Rearm: return t.hold ? "paused" : "pending";
    case JobMove::Resize: return "";  // unchanged
    case JobMove::Pause:
    case JobMove::PauseWaiting: return "paused";
    case JobMove::Cancel:
    case JobMove::CancelWaiting: return "cancelled";
    case JobMove::Fail: return "failed";
    case JobMove::Recover: return t.retryable ? "pending" : "failed";
  }
  return "";
}

void finish_attempt(Connection& c, const std::string& job_id, int64_t now, const std::string& outcome,
                    const std::optional<std::string>& error_code, const std::optional<std::string>& detail,
                    std::optional<bool> retryable) {
  std::optional<int64_t> r;
  // The retryable column stays NULL when no value is given.
  if (retryable) r = *retryable ? 1 : 0;
  c.execute_cached(
      "UPDATE job_attempts SET completed_at=?1,outcome=?2,error_code=?3,outcome_detail_safe=?4,retryable=?5 "
      "WHERE job_id=?6 AND completed_at IS NULL",
      now, outcome, error_code, detail, r, job_id);
}

int64_t transition_job(Connection& c, const JobTypeRegistry& types, const JobTransition& t) {
  // Claims and finishes run once per job: their statements stay prepared.
  auto st = c.cached(move_sql(t.move));
  // One numbering of the values for every move; each statement uses a prefix
  // of it, so only the parameters it declares are bound.
  const int used = sqlite3_bind_parameter_count(st.raw());
  for (int i = 1; i <= used; ++i) {
    switch (i) {
      case 1: st.bind(i, t.now); break;
      case 2: st.bind(i, t.job_id); break;
      case 3: st.bind(i, t.worker_id); break;
      case 4: st.bind(i, kLeaseMs); break;
      case 5: st.bind(i, t.progress_total); break;
      case 6: st.bind(i, t.next_run_at); break;
      case 7: st.bind(i, t.delay_ms); break;
      case 8: st.bind(i, t.code); break;
      case 9: st.bind(i, t.detail_safe); break;
      case 10: st.bind(i, t.retryable); break;
      case 11: st.bind(i, t.hold); break;
      case 12: st.bind(i, t.new_payload); break;
      case 13: st.bind(i, t.progress_current); break;
      default: break;
    }
  }
  st.run();
  int64_t changed = c.changes();
  // A missing job, or a failed guard such as a Claim on a job that is no longer pending, returns 0
  // and writes nothing else.
  if (changed == 0) return 0;
  if (t.move == JobMove::Claim) {
    // The attempt number comes from the caller's t.attempt, not from the updated row.
    c.execute_cached("INSERT INTO job_attempts(id,job_id,attempt_number,started_at) VALUES(?1,?2,?3,?4)",
                     new_uuid_v7(), t.job_id, t.attempt, t.now);
    return changed;
  }
  // The attempt row and the hook both use the caller's connection, so they join its transaction.
  close_attempt(c, t);
  auto type = types.type(t.job_type);
  if (type && type->mirror_status) {
    JobStatusChange ch;
    ch.job_id = t.job_id;
    ch.job_type = t.job_type;
    ch.payload_json = t.payload_json;
    // For Resize the hook receives an empty status.
    ch.status = status_after(t);
    ch.cause = t.cause;
    ch.action = t.action;
    // These flags let the hook tell a reschedule from other pending moves, and a final failure
    // from other failed outcomes.
    ch.rescheduled = t.move == JobMove::Reschedule;
    ch.final_failure = t.move == JobMove::Fail;
    ch.at = t.now;
    type->mirror_status(c, ch);
  }
  return changed;
}

}  // namespace jobs
