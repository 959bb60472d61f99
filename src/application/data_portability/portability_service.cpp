#include "application/data_portability/data_portability_service.h"

#include <sodium.h>

#include "application/core/app_state.h"
#include "application/data_portability/branches.h"
#include "application/data_portability/full_disk.h"
#include "application/data_portability/payloads.h"
#include "application/data_portability/portability_paths.h"
#include "common/uuid.h"

namespace fs = std::filesystem;

ojson to_json(const StartedPortabilityJob& v) { return {{"jobId", v.job_id}, {"recordId", v.record_id}}; }

ojson to_json(const BackupRecordDto& v) {
  return {{"id", v.id},
          {"backupType", v.backup_type},
          {"status", v.status},
          {"fileName", v.file_name},
          {"schemaVersion", v.schema_version},
          {"byteSize", v.byte_size},
          {"sha256", v.sha256},
          {"createdAt", v.created_at},
          {"completedAt", or_null(v.completed_at)},
          {"encrypted", v.encrypted}};
}

ojson to_json(const BackupScheduleDto& v) {
  return {{"id", v.id},
          {"frequency", v.frequency},
          {"destinationPath", v.destination_path},
          {"retentionCount", v.retention_count},
          {"isEnabled", v.is_enabled},
          {"nextRunAt", v.next_run_at},
          {"lastRunAt", or_null(v.last_run_at)}};
}

ojson to_json(const RestorePreflightDto& v) {
  return {{"id", v.id},
          {"fileName", v.file_name},
          {"formatVersion", v.format_version},
          {"sourceSchemaVersion", v.source_schema_version},
          {"resourceCount", v.resource_count},
          {"byteSize", v.byte_size},
          {"status", v.status},
          {"encrypted", v.encrypted}};
}

ojson to_json(const ExportRecordDto& v) {
  return {{"id", v.id},
          {"format", v.format},
          {"status", v.status},
          {"fileName", or_null(v.file_name)},
          {"fields", v.fields},
          {"rowCount", v.row_count},
          {"byteSize", v.byte_size},
          {"createdAt", v.created_at},
          {"completedAt", or_null(v.completed_at)}};
}

namespace portability {

void wipe(std::string& s) {
  if (s.capacity() > 0) sodium_memzero(s.data(), s.capacity());
  s.clear();
}

void wipe(std::optional<std::string>& s) {
  if (s) wipe(*s);
  s.reset();
}

}  // namespace portability

namespace DataPortabilityService {

using jobs::JobOutcome;

Result<std::vector<BackupRecordDto>> list_backups(AppState& state) {
  return state.db.with([](Connection& c) {
    std::vector<BackupRecordDto> out;
    auto st = c.prepare(
        "SELECT id,backup_type,status,safe_relative_path,schema_version,byte_size,sha256,created_at,completed_at,"
        "encrypted FROM backup_records ORDER BY created_at DESC,id DESC LIMIT 50");
    while (st.step()) {
      BackupRecordDto d;
      d.id = st.text(0);
      d.backup_type = st.text(1);
      d.status = st.text(2);
      d.file_name = portability::file_name(st.text(3));
      d.schema_version = st.i64(4);
      d.byte_size = st.i64(5);
      d.sha256 = st.text(6);
      d.created_at = st.i64(7);
      d.completed_at = st.opt_i64(8);
      d.encrypted = st.i64(9) != 0;
      out.push_back(std::move(d));
    }
    return out;
  });
}

JobOutcome execute_job(AppState& state, jobs::JobContext& job) {
  const std::string& type = job.job_type();
  Result<void> r = type == "backup"        ? portability::run_backup(state, job)
                   : type == "restore"     ? portability::run_restore(state, job)
                   : type == "data_export" ? portability::run_export(state, job)
                                           : Result<void>(AppError::backup("unsupported portability job type"));
  if (r.ok()) return JobOutcome::completed();
  const AppError& e = r.error();
  if (e.kind == ErrorKind::Queue && e.detail == "paused") return JobOutcome::paused();
  if (e.kind == ErrorKind::Queue && e.detail == "cancelled") return JobOutcome::cancelled();
  // A full disk is said as such, naming the disk and the room the work
  // needs; not retried by itself, as the space rarely comes back in seconds.
  const AppError full = portability::place_full_disk(state, type, job.payload_json(), e);
  if (names_full_disk(full)) return JobOutcome::failed(false, "DATABASE_FULL", full.detail);
  if (e.kind == ErrorKind::Database || e.kind == ErrorKind::Filesystem)
    return JobOutcome::failed(true, "PORTABILITY_IO_FAILED", "The local data operation could not complete its write.");
  return JobOutcome::failed(false, "PORTABILITY_VALIDATION_FAILED", "The local data operation failed its safety checks.");
}

void cleanup_job_secret(AppState& state, const std::string& payload_json) {
  auto p = portability::read_backup_payload(payload_json);
  if (!p || !p->encrypted) return;
  (void)state.secrets->delete_secret(portability::secret_key(p->record_id));
}

// Restores stage beside the live data, not in the cache: the exchange renames
// the staged files into place, and a rename cannot cross file systems (a
// cache on a tmpfs, a data folder on another disk).
fs::path staging_root(const AppState& state) { return state.paths.data_dir / "restore-staging"; }
fs::path former_staging_root(const AppState& state) {
  return state.paths.cache_dir.empty() ? fs::path() : state.paths.cache_dir / "restore-staging";
}
fs::path backup_scratch_root(const AppState& state) { return state.paths.cache_dir / "backup-staging"; }

void cleanup_at_startup(AppState& state) {
  // Pass phrases wait in the secret store only while their job can still run.
  // The run removes them when it ends for good; this catches a process that
  // stopped between the job's end and that removal.
  auto stale = state.db.with([](Connection& c) {
    std::vector<std::string> ids;
    auto st = c.prepare(
        "SELECT b.id FROM backup_records b LEFT JOIN jobs j ON j.id=b.job_id WHERE b.encrypted=1 "
        "AND (j.id IS NULL OR j.status IN ('completed','failed','cancelled'))");
    while (st.step()) ids.push_back(st.text(0));
    return ids;
  });
  if (stale.ok())
    for (const auto& id : stale.value()) (void)state.secrets->delete_secret(portability::secret_key(id));

  // Staged restores hold a whole copy of the data. Only a queued restore still
  // needs its directory; a validated one must be checked again after a restart
  // (its record is closed so that it cannot be started without its files).
  const int64_t now = state.now_ms();
  auto keep = state.db.with([&](Connection& c) {
    c.execute("UPDATE restore_records SET status='cancelled',completed_at=coalesce(completed_at,?1) "
              "WHERE status='validated'",
              now);
    std::vector<std::string> names;
    auto st = c.prepare(
        "SELECT r.id FROM restore_records r JOIN jobs j ON j.id=r.job_id WHERE r.status='queued' "
        "AND j.status IN ('pending','running')");
    while (st.step()) names.push_back("restore-" + st.text(0));
    return names;
  });
  if (!keep.ok()) return;
  // The cache's staging root is where earlier versions staged: a queued
  // restore may still wait on it.
  for (const fs::path& root : {staging_root(state), former_staging_root(state)}) {
    if (root.empty()) continue;
    std::error_code ec;
    fs::directory_iterator it(root, ec);
    if (ec) continue;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      const std::string name = it->path().filename().native();
      if (std::find(keep.value().begin(), keep.value().end(), name) != keep.value().end()) continue;
      portability::remove_quietly(it->path());
    }
  }
}

Result<void> checkpoint(Connection& c, const std::string& job_id, int64_t now) {
  return guarded(c, [&](Connection& conn) {
    conn.execute(
        "INSERT OR IGNORE INTO job_checkpoints(id,job_id,sequence,checkpoint_json,created_at) "
        "VALUES(?1,?2,1,'{}',?3)",
        new_uuid_v7(), job_id, now);
  });
}

}  // namespace DataPortabilityService
