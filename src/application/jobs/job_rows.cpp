/*
 * Writes and reads job rows and their checkpoints on a connection the caller already holds.
 * enqueue fills in missing priority and attempt limits from the type registry. The lease and
 * progress updates touch only running jobs. Checkpoints are numbered per job, starting at 1, as
 * the current maximum plus one.
 */
#include "application/jobs/job_rows.h"

#include "common/uuid.h"

namespace jobs {

std::string enqueue(Connection& c, const JobTypeRegistry& types, const NewJob& job, int64_t now) {
  std::string id = new_uuid_v7();
  // An unregistered type is stored as given; the worker will not claim it.
  auto type = types.type(job.job_type);
  // Explicit values win, then the registered type's values. An unknown type falls back to priority
  // 0 and 3 attempts; for example, a type registered with priority 5 gives 5 when the caller
  // passes none.
  const int64_t priority = job.priority.value_or(type ? type->priority : 0);
  const int64_t max_attempts = job.max_attempts.value_or(type ? type->max_attempts : 3);
  // ?10 is bound once and fills both created_at and updated_at. The workspace is fixed to 'local',
  // the only workspace the service queries read.
  c.execute(
      "INSERT INTO jobs(id,workspace_id,job_type,status,priority,payload_json,progress_current,progress_total,"
      "scheduled_at,attempt_count,max_attempts,progress_message_key,created_at,updated_at) "
      "VALUES(?1,'local',?2,?3,?4,?5,0,?6,?7,0,?8,?9,?10,?10)",
      id, job.job_type, job.status, priority, job.payload_json,
      job.progress_total, job.scheduled_at, max_attempts,
      job.progress_message_key, now);
  return id;
}

JobControlFlags read_control_flags(Connection& c, const std::string& job_id) {
  auto st = c.cached("SELECT pause_requested,cancel_requested FROM jobs WHERE id=?1");
  st.bind_all(job_id);
  JobControlFlags f;
  // A missing job yields both flags false, so the caller sees no request instead of an error.
  if (st.step()) {
    f.pause_requested = st.i64(0) != 0;
    f.cancel_requested = st.i64(1) != 0;
  }
  return f;
}

bool renew_lease(Connection& c, const std::string& job_id, const std::string& worker_id, int64_t now,
                 int64_t progress_current, std::optional<int64_t> progress_total,
                 const std::optional<std::string>& message_key) {
  // A NULL total or key keeps the stored value through coalesce, and lease_until becomes now plus
  // kLeaseMs. A row count of zero means the job is no longer running under this worker.
  return c.execute_cached(
             "UPDATE jobs SET progress_current=?1,progress_total=coalesce(?2,progress_total),"
             "progress_message_key=coalesce(?3,progress_message_key),last_heartbeat_at=?4,lease_until=?4+?5,"
             "updated_at=?4 WHERE id=?6 AND status='running' AND lease_owner=?7",
             progress_current, progress_total, message_key, now, kLeaseMs, job_id, worker_id) > 0;
}

int64_t append_checkpoint(Connection& c, const std::string& job_id, const std::string& checkpoint_json, int64_t now) {
  // Existing sequences 1 to 4 give 5, and a job with no checkpoints starts at 1.
  int64_t seq = c.scalar("SELECT coalesce(max(sequence),0)+1 FROM job_checkpoints WHERE job_id=?1", job_id);
  c.execute(
      "INSERT OR IGNORE INTO job_checkpoints(id,job_id,sequence,checkpoint_json,created_at) VALUES(?1,?2,?3,?4,?5)",
      new_uuid_v7(), job_id, seq, checkpoint_json, now);
  return seq;
}

std::optional<std::string> latest_checkpoint(Connection& c, const std::string& job_id) {
  return c.scalar_text("SELECT checkpoint_json FROM job_checkpoints WHERE job_id=?1 ORDER BY sequence DESC LIMIT 1",
                       job_id);
}

void put_checkpoint(Connection& c, const std::string& job_id, int64_t sequence, const std::string& checkpoint_json,
                    int64_t now) {
  // Writes at a sequence the caller chooses; INSERT OR IGNORE leaves the table unchanged when the
  // row conflicts with a constraint.
  c.execute(
      "INSERT OR IGNORE INTO job_checkpoints(id,job_id,sequence,checkpoint_json,created_at) VALUES(?1,?2,?3,?4,?5)",
      new_uuid_v7(), job_id, sequence, checkpoint_json, now);
}

int64_t max_checkpoint_sequence(Connection& c, const std::string& job_id) {
  // Returns 0 for a job with no checkpoints.
  return c.scalar("SELECT coalesce(max(sequence),0) FROM job_checkpoints WHERE job_id=?1", job_id);
}

void record_progress_in_tx(Connection& c, const std::string& job_id, int64_t now, int64_t progress_current,
                           const std::string& message_key) {
  // Unlike renew_lease, this does not check lease_owner and always overwrites the message key; it
  // is meant to run inside the caller's transaction.
  c.execute(
      "UPDATE jobs SET progress_current=?1,progress_message_key=?2,last_heartbeat_at=?3,lease_until=?3+?4,"
      "updated_at=?3 WHERE id=?5 AND status='running'",
      progress_current, message_key, now, kLeaseMs, job_id);
}

}  // namespace jobs
