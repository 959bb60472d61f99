#include <atomic>
#include <cerrno>
#include <cstring>
#include <future>
#include <mutex>
#include <optional>

#include "application/core/app_state.h"
#include "application/backup_crypto/backup_crypto.h"
#include "application/data_portability/archive_files.h"
#include "application/data_portability/archive_reader.h"
#include "application/data_portability/branches.h"
#include "application/data_portability/data_portability_service.h"
#include "application/data_portability/phase_timing.h"
#include "application/data_portability/portability_paths.h"
#include "application/data_portability/private_dir.h"
#include "application/data_portability/restored_records.h"
#include "application/data_portability/staged_files.h"
#include "application/data_portability/staged_integrity.h"
#include "application/data_portability/staged_schema.h"
#include "common/uuid.h"
#include "infrastructure/database/database.h"
#include "infrastructure/database/kept_totals.h"
#include "infrastructure/database/migrations.h"
#include "infrastructure/database/open_database.h"

namespace fs = std::filesystem;

namespace DataPortabilityService {

namespace {

// The integrity check of the staged database, started on threads of its own
// as soon as the database is extracted, while the resources still are. Its
// result counts only once the extraction has succeeded; when it does not, the
// check is interrupted, and it always ends before the staging directory goes.
//
// A book at this version also has its kept totals counted among the checks,
// on one of their connections: the count reads the whole contact book, and on
// a connection and thread of its own it was one more reader beside the longest
// check, slowing it.
class EarlyIntegrityCheck {
 public:
  ~EarlyIntegrityCheck() {
    stop_ = true;
    std::lock_guard lock(mu_);
    if (running_.valid()) running_.wait();
  }
  void start(const fs::path& database) {
    std::lock_guard lock(mu_);
    if (running_.valid()) return;
    running_ = std::async(std::launch::async, [this, database] {
      return portability::staged_database_problem(database, &stop_, [this](Connection& c) { count_if_current(c); });
    });
  }
  // Why the database cannot be restored, or "" when it can.
  Result<std::string> result(const fs::path& database) {
    start(database);  // an archive whose database came last may not have started it
    std::lock_guard lock(mu_);
    return running_.get();
  }
  // The totals counted beside the checks; nothing when the file was not at
  // this version or the checks stopped before the count. Only after result().
  std::optional<Result<KeptTotals>> take_totals() { return std::move(totals_); }

 private:
  // A failure is kept for the caller, never made a reason of the checks: a
  // file that is not this application's is refused by the schema check
  // first, as before the count ran among the checks.
  void count_if_current(Connection& c) {
    try {
      if (!c.table_exists("schema_migrations") ||
          c.scalar("SELECT coalesce(max(version), 0) FROM schema_migrations") != newest_schema_version())
        return;
    } catch (const DbError& e) {
      if (is_environment_failure(e.code())) totals_ = to_app_error(e);
      return;
    }
    totals_ = count_kept_totals(c);
  }

  std::atomic<bool> stop_{false};
  std::mutex mu_;
  std::future<Result<std::string>> running_;
  // Written by the checks' thread before running_ is ready.
  std::optional<Result<KeptTotals>> totals_;
};

// The archive's own SHA-256, which a backup record still running in the
// archived database gets. It is taken on a thread of its own from the moment
// the extracted database shows that it is needed, while the resources are
// still being extracted, rather than by reading the archive again after them.
class ArchiveHashAhead {
 public:
  explicit ArchiveHashAhead(fs::path archive) : archive_(std::move(archive)) {}
  ~ArchiveHashAhead() {
    stop_ = true;
    std::lock_guard lock(mu_);
    if (running_.valid()) running_.wait();
  }
  void start_if_needed(const fs::path& database) {
    if (!portability::archiving_backup_pending(database)) return;
    std::lock_guard lock(mu_);
    if (running_.valid()) return;
    running_ = std::async(std::launch::async, [this] { return portability::file_sha256(archive_, &stop_); });
  }
  Result<std::string> result() {
    {
      std::lock_guard lock(mu_);
      if (running_.valid()) return running_.get();
    }
    return portability::file_sha256(archive_);
  }

 private:
  fs::path archive_;
  std::atomic<bool> stop_{false};
  std::mutex mu_;
  std::future<Result<std::string>> running_;
};

Result<Connection> guarded_open(const fs::path& path) {
  try {
    return portability::open_existing_database(path);
  } catch (const DbError& e) {
    return portability::staged_read_failure(e);
  }
}

}  // namespace

int64_t newest_schema_version() {
  int64_t newest = 0;
  for (const Migration& m : migration_list()) newest = std::max<int64_t>(newest, m.version);
  return newest;
}

Result<void> neutralize_restored_operational_state(Connection& staged, int64_t now) {
  return guarded(staged, [&](Connection& c) {
    Transaction tx(c);
    c.execute(
        "UPDATE jobs SET status='cancelled',cancel_requested=1,pause_requested=0,lease_owner=NULL,lease_until=NULL,"
        "last_heartbeat_at=?1,completed_at=?1,updated_at=?1,last_error_code='RESTORE_STATE_QUARANTINED',"
        "last_error_detail_safe='Active work from the restored installation was not resumed.',"
        "last_error_retryable=0 WHERE status IN ('pending','running','paused')",
        now);
    c.execute(
        "UPDATE job_attempts SET completed_at=?1,outcome='interrupted',"
        "outcome_detail_safe='The attempt belonged to a restored installation.',retryable=0 "
        "WHERE completed_at IS NULL",
        now);
    c.execute("UPDATE backup_schedules SET is_enabled=0,updated_at=?1 WHERE is_enabled=1", now);
    c.execute(
        "UPDATE restore_records SET status='cancelled',completed_at=coalesce(completed_at,?1) "
        "WHERE status IN ('validated','queued','restoring')",
        now);
    tx.commit();
  });
}

Result<RestorePreflightDto> preflight_restore(AppState& state, const std::string& archive_path,
                                              const fs::path& staging_root_dir, std::optional<std::string> passphrase) {
  struct Wipe {
    std::optional<std::string>& p;
    ~Wipe() { portability::wipe(p); }
  } wipe_on_exit{passphrase};
  portability::PhaseTimer phases;
  PV_TRY_VOID(portability::validate_extension(archive_path, "xlqbackup"));
  std::error_code ec;
  const uint64_t size = fs::file_size(archive_path, ec);
  if (ec) return AppError::filesystem(ec.message());
  if (size < 1 || size > portability::kMaxArchiveBytes)
    return AppError::backup("backup archive size is outside the supported limit");

  const std::string id = new_uuid_v7();
  portability::PrivateDir staging(staging_root_dir / ("restore-" + id));
  PV_TRY_VOID(staging.create());

  const bool encrypted = PV_TRY(backup_crypto::is_encrypted_archive(archive_path));
  EarlyIntegrityCheck integrity;
  ArchiveHashAhead archive_hash{fs::path(archive_path)};
  auto check_early = [&](const fs::path& database) {
    integrity.start(database);
    archive_hash.start_if_needed(database);
  };
  Result<portability::ExtractedArchive> extracted = AppError::internal("not extracted");
  if (encrypted) {
    if (!passphrase) return AppError::validation("an encryption passphrase is required");
    const fs::path decrypted = staging.path() / "archive.decrypted.partial";
    auto opened = backup_crypto::decrypt_archive(archive_path, decrypted, *passphrase);
    portability::wipe(passphrase);
    if (!opened.ok()) return opened.error();
    phases.lap("preflight: decrypt");
    extracted = portability::extract_and_validate(decrypted, staging.path(), check_early);
    fs::remove(decrypted, ec);
  } else {
    portability::wipe(passphrase);
    extracted = portability::extract_and_validate(archive_path, staging.path(), check_early);
  }
  if (!extracted.ok()) return extracted.error();
  phases.lap("preflight: extract and hash");
  const portability::BackupManifest& manifest = extracted->manifest;

  {
    const std::string problem = PV_TRY(integrity.result(extracted->database));
    phases.lap("preflight: integrity check");
    if (!problem.empty()) return AppError::backup(problem);
    Connection staged = PV_TRY(guarded_open(extracted->database));
    if (manifest.schema_version > newest_schema_version())
      return AppError::backup("the backup was created by a newer incompatible version");
    PV_TRY_VOID(portability::check_staged_schema(staged, manifest.schema_version));
    PV_TRY_VOID(migrate(staged, state.now_ms()));
    // The totals kept by triggers come from the backup as they were: they are
    // counted again from the rows, before the records are neutralised (their
    // changes go through the triggers onto the right totals). A book at this
    // version was counted among the checks; an older one is counted once its
    // migration has made the tables.
    std::optional<Result<KeptTotals>> counted = integrity.take_totals();
    if (manifest.schema_version == newest_schema_version() && counted) {
      const KeptTotals totals = PV_TRY(std::move(*counted));
      PV_TRY_VOID(write_kept_totals(staged, totals));
    } else {
      PV_TRY_VOID(recount_kept_totals(staged));
    }
    PV_TRY_VOID(portability::complete_archiving_backup(staged, [&] { return archive_hash.result(); }, size, manifest));
    PV_TRY_VOID(neutralize_restored_operational_state(staged, state.now_ms()));
    PV_TRY_VOID(portability::close_records_of_cancelled_jobs(staged));
  }
  phases.lap("preflight: migrate, neutralise");

  // A newer preflight supersedes the validated ones before it: their staged
  // copies are removed and their records closed, so they cannot be started.
  std::vector<std::string> superseded;
  const std::string staging_text = portability::path_text(staging.path());
  PV_TRY_VOID(state.db.with([&](Connection& c) {
    const int64_t now = state.now_ms();
    Transaction tx(c);
    {
      auto st = c.prepare("SELECT staging_path FROM restore_records WHERE status='validated'");
      while (st.step()) superseded.push_back(st.text(0));
    }
    c.execute("UPDATE restore_records SET status='cancelled',completed_at=?1 WHERE status='validated'", now);
    c.execute(
        "INSERT INTO restore_records(id,workspace_id,job_id,archive_path,staging_path,format_version,"
        "source_schema_version,status,safety_backup_path,manifest_json,created_at,completed_at,encrypted) "
        "VALUES(?1,'local',NULL,?2,?3,?4,?5,'validated',NULL,?6,?7,NULL,?8)",
        id, archive_path, staging_text, manifest.format_version, manifest.schema_version,
        portability::manifest_compact(manifest), now, encrypted ? 1 : 0);
    tx.commit();
  }));
  staging.release();
  const fs::path root_text = staging_root_dir;
  for (const auto& old : superseded) {
    fs::path p(old);
    // Only directories this subsystem made are ever removed.
    if (p.parent_path() == root_text && p.filename().native().rfind("restore-", 0) == 0) portability::remove_quietly(p);
  }

  phases.lap("preflight: record");
  RestorePreflightDto dto;
  dto.id = id;
  dto.file_name = portability::file_name(archive_path);
  dto.format_version = manifest.format_version;
  dto.source_schema_version = manifest.schema_version;
  dto.resource_count = manifest.files.empty() ? 0 : manifest.files.size() - 1;
  dto.byte_size = size;
  dto.status = "validated";
  dto.encrypted = encrypted;
  return dto;
}

}  // namespace DataPortabilityService
