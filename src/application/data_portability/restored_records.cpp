/*
 * Puts the backup and export records of a staged database into final states. A check and the
 * completing updates share one subquery for running backup jobs, so they address the same jobs.
 * The check opens the file by path; the other two work on a connection the caller holds, each in
 * one transaction.
 */
#include "application/data_portability/restored_records.h"

#include <sqlite3.h>

#include "application/data_portability/archive_files.h"
#include "infrastructure/database/database.h"
#include "infrastructure/database/foreign_database.h"

namespace portability {

namespace {
// Spliced as text into each "IN (...)" below.
constexpr const char* kRunningBackupJobs = "SELECT id FROM jobs WHERE job_type='backup' AND status='running'";

bool pending_in(Connection& c) {
  return c.scalar(std::string("SELECT EXISTS(SELECT 1 FROM backup_records WHERE status<>'completed' AND job_id IN (") +
                  kRunningBackupJobs + "))") != 0;
}
}

bool archiving_backup_pending(const std::filesystem::path& staged_database) {
  try {
    // Any database error, such as an older schema lacking these tables, gives false.
    Connection c = open_foreign_database(staged_database.string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
    c.exec("PRAGMA busy_timeout = 5000");
    return pending_in(c);
  } catch (const DbError&) {
    return false;
  }
}

Result<void> complete_archiving_backup(Connection& staged, const std::function<Result<std::string>()>& archive_sha,
                                       uint64_t archive_size, const BackupManifest& manifest) {
  const bool pending = PV_TRY(guarded(staged, [](Connection& c) { return pending_in(c); }));
  // With no pending record the archive is never hashed.
  if (!pending) return {};
  const std::string sha = PV_TRY(archive_sha());
  // Completion times are the manifest's creation time, not the present.
  const int64_t at = manifest.created_at;
  return guarded(staged, [&](Connection& c) {
    Transaction tx(c);
    c.execute(std::string("UPDATE backup_records SET status='completed',sha256=?1,byte_size=?2,manifest_json=?3,"
                          "completed_at=?4 WHERE status<>'completed' AND job_id IN (") +
                  kRunningBackupJobs + ")",
              sha, static_cast<int64_t>(archive_size), manifest_compact(manifest), at);
    c.execute(std::string("UPDATE job_attempts SET completed_at=?1,outcome='completed' WHERE completed_at IS NULL "
                          "AND job_id IN (") +
                  kRunningBackupJobs + ")",
              at);
    // Must come last: the two updates before it find their rows through jobs still 'running', and
    // would match none once these are completed.
    c.execute(
        "UPDATE jobs SET status='completed',progress_current=progress_total,lease_owner=NULL,lease_until=NULL,"
        "last_heartbeat_at=?1,completed_at=?1,updated_at=?1 WHERE job_type='backup' AND status='running'",
        at);
    tx.commit();
  });
}

Result<void> close_records_of_cancelled_jobs(Connection& staged) {
  return guarded(staged, [](Connection& c) {
    Transaction tx(c);
    // Records already completed, failed or cancelled keep their state.
    for (const char* table : {"backup_records", "export_jobs"})
      c.execute(std::string("UPDATE ") + table +
                " SET status='cancelled' WHERE status NOT IN ('completed','failed','cancelled') "
                "AND job_id IN (SELECT id FROM jobs WHERE status='cancelled')");
    tx.commit();
  });
}

}  // namespace portability
