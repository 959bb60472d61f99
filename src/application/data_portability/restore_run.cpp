#include <future>

#include "application/core/app_state.h"
#include "application/data_portability/archive_writer.h"
#include "application/data_portability/branches.h"
#include "application/data_portability/data_portability_service.h"
#include "application/data_portability/payloads.h"
#include "application/data_portability/phase_timing.h"
#include "application/data_portability/portability_paths.h"
#include "application/data_portability/private_dir.h"
#include "application/data_portability/restore_files.h"
#include "application/data_portability/staged_files.h"
#include "common/uuid.h"
#include "infrastructure/database/checked_file.h"
#include "infrastructure/database/database.h"
#include "infrastructure/database/open_database.h"

namespace fs = std::filesystem;

namespace DataPortabilityService {

Result<StartedPortabilityJob> start_restore(AppState& state, const StartRestoreInput& input) {
  if (!input.confirmed) return AppError::validation("restore requires confirmation");
  const int64_t now = state.now_ms();
  StartedPortabilityJob started{new_uuid_v7(), input.restore_id};
  const std::string payload = portability::to_payload(portability::RestorePayload{input.restore_id});
  const AppError gone = AppError::conflict("restore preflight is no longer available");
  PV_TRY_VOID(state.db.with([&](Connection& c) {
    Transaction tx(c);
    auto st = c.prepare("SELECT staging_path,manifest_json FROM restore_records WHERE id=?1 AND status='validated'");
    st.bind_all(input.restore_id);
    if (!st.step()) fail(gone);
    // Staged files removed by a newer preflight, at start-up or by hand: the
    // restore must not go on to swap in an incomplete copy.
    if (!portability::staged_files_complete(st.text(0), st.text(1))) fail(gone);
    // The job row first: the record refers to it.
    c.execute(
        "INSERT INTO jobs(id,workspace_id,job_type,status,priority,payload_json,progress_total,max_attempts,"
        "created_at,updated_at) VALUES(?1,'local','restore','pending',100,?2,1,1,?3,?3)",
        started.job_id, payload, now);
    if (c.execute("UPDATE restore_records SET status='queued',job_id=?1 WHERE id=?2 AND status='validated'",
                  started.job_id, input.restore_id) == 0)
      fail(gone);
    tx.commit();
  }));
  state.job_wake.ring();
  return started;
}

}  // namespace DataPortabilityService

namespace portability {

namespace {

struct QueuedRestore {
  fs::path staging;
  std::string archive_path, manifest_json, lease_owner;
  int64_t source_schema_version = 0;
};

AppError fs_error(const std::error_code& ec) { return AppError::filesystem(ec.message()); }

// The slot's stand-in while files are exchanged, and what stays there if the
// previous database cannot be opened again: an empty in-memory database that
// refuses every write, so nothing can be recorded into a database that is
// then thrown away.
Connection placeholder() {
  Connection c = Connection::open(":memory:");
  c.exec("PRAGMA query_only = 1");
  return c;
}

// Writes the running job and its restore record into the staged database, so
// that the worker finishes the job in the restored data. Then the file is
// brought to the state its opening as the live database leaves it and checked
// as that opening checks it: the check is done here, beside the safety backup,
// rather than while every command waits for the exchange.
Result<CheckedDatabaseFile> prepare_staged(AppState& state, const QueuedRestore& q, const std::string& restore_id,
                                           const std::string& job_id, const std::string& safety_path) {
  PhaseTimer phases;
  const fs::path staged_path = q.staging / "database.sqlite";
  PV_TRY_VOID([&]() -> Result<void> {
    try {
      Connection staged = open_existing_database(staged_path);
      // The preflight counted the kept totals again on this very file.
      PV_TRY_VOID(migrate(staged, state.now_ms()));
      const int64_t now = state.now_ms();
      const std::string payload = to_payload(RestorePayload{restore_id});
      return guarded(staged, [&](Connection& c) {
        c.execute(
            "INSERT OR REPLACE INTO jobs(id,workspace_id,job_type,status,priority,payload_json,progress_total,"
            "attempt_count,max_attempts,started_at,lease_owner,lease_until,last_heartbeat_at,created_at,updated_at) "
            "VALUES(?1,'local','restore','running',100,?2,1,1,1,?3,?4,?5,?3,?3,?3)",
            job_id, payload, now, q.lease_owner, now + 60'000);
        c.execute(
            "INSERT OR REPLACE INTO restore_records(id,workspace_id,job_id,archive_path,staging_path,format_version,"
            "source_schema_version,status,safety_backup_path,manifest_json,created_at) "
            "VALUES(?1,'local',?2,?3,?4,1,?5,'restoring',?6,?7,?8)",
            restore_id, job_id, q.archive_path, path_text(q.staging), q.source_schema_version, safety_path,
            q.manifest_json, now);
      });
    } catch (const DbError& e) {
      return to_app_error(e);
    }
  }());
  // Its full-text indexes were checked by the preflight, on this very file.
  auto checked = check_database_file(staged_path.string(), state.now_ms(), false);
  phases.lap("restore: prepare, check staged (beside it)");
  return checked;
}

}  // namespace

Result<void> run_restore(AppState& state, jobs::JobContext& job) {
  PhaseTimer phases;
  auto payload = read_restore_payload(job.payload_json());
  if (!payload) return AppError::backup("invalid restore job payload");
  const std::string& restore_id = payload->restore_id;

  QueuedRestore q = PV_TRY(state.db.with([&](Connection& c) {
    auto st = c.prepare(
        "SELECT r.staging_path,r.archive_path,r.source_schema_version,r.manifest_json,j.lease_owner "
        "FROM restore_records r JOIN jobs j ON j.id=r.job_id WHERE r.id=?1 AND r.status='queued' "
        "AND j.status='running'");
    st.bind_all(restore_id);
    if (!st.step()) fail(AppError::database("no queued restore with a running job"));
    return QueuedRestore{st.text(0), st.text(1), st.text(3), st.opt_text(4).value_or(""), st.i64(2)};
  }));
  // A restore runs once: whatever its outcome, its staged copy of the data
  // is of no further use and goes with this run.
  std::optional<PrivateDir> staged_copy;
  if (q.staging.parent_path() == DataPortabilityService::staging_root(state) ||
      q.staging.parent_path() == DataPortabilityService::former_staging_root(state))
    staged_copy.emplace(q.staging);
  if (!staged_files_complete(q.staging, q.manifest_json))
    return AppError::backup("restore preflight is no longer available");

  const fs::path live_db = PV_TRY(state.db.with([](Connection& c) { return unwrap_or_fail(database_path(c)); }));
  const RestoreFiles files = restore_files(live_db);
  const fs::path& old_db = files.old_db;
  const fs::path& live_resources = files.live_resources;
  const fs::path& old_resources = files.old_resources;
  const fs::path& backups = files.backups;
  const fs::path staged_db = q.staging / "database.sqlite";
  const fs::path staged_resources = q.staging / "resources";
  std::error_code ec;
  fs::create_directories(backups, ec);
  if (ec) return fs_error(ec);
  const fs::path safety = backups / ("safety-before-restore-" + utc_stamp(state.now_ms()) + ".xlqbackup");

  phases.lap("restore: read record");

  // The staged database is prepared on a thread of its own while the safety
  // backup is written: the two work on different files, and a staged book
  // that needs migrating costs no time of its own. A failed safety backup is
  // reported first.
  auto staged_prepared = std::async(std::launch::async, [&] {
    return prepare_staged(state, q, restore_id, job.job_id(), path_text(safety));
  });
  // From the safety backup's checkpoint to the re-opened database the
  // connection lock is held throughout: a write committed by a command lands
  // either in the safety backup or, after the exchange, in the restored
  // database, never in a file that is then thrown away.
  std::unique_lock<std::mutex> lock;
  auto safety_written = create_backup(state.db, safety, "safety", new_uuid_v7(), std::nullopt, *state.clock,
                                      DataPortabilityService::backup_scratch_root(state), &lock);
  auto staged_ready = staged_prepared.get();
  PV_TRY_VOID(safety_written);
  Connection& live = state.db.connection_unlocked();
  const CheckedDatabaseFile staged_checked = PV_TRY(std::move(staged_ready));
  phases.lap("restore: safety backup, prepare staged");
  PV_TRY_VOID(guarded(live, [](Connection& c) { c.exec("PRAGMA wal_checkpoint(TRUNCATE);"); }));

  // Resources first: the database exchange after it can still be undone.
  fs::create_directories(staged_resources, ec);
  if (ec) return fs_error(ec);
  if (exists_no_follow(old_resources)) {
    fs::remove_all(old_resources, ec);
    if (ec) return fs_error(ec);
  }
  // An installation without resources gets an empty folder first, so that
  // the old folder always exists while the exchange is under way: start-up
  // recovery tells from it how far an interrupted exchange got.
  fs::create_directories(live_resources, ec);
  if (ec) return fs_error(ec);
  fs::rename(live_resources, old_resources, ec);
  if (ec) return fs_error(ec);
  fs::rename(staged_resources, live_resources, ec);
  if (ec) {
    std::error_code ignore;
    if (exists_no_follow(old_resources)) fs::rename(old_resources, live_resources, ignore);
    return fs_error(ec);
  }
  auto put_resources_back = [&] {
    std::error_code ignore;
    fs::remove_all(live_resources, ignore);
    if (exists_no_follow(old_resources)) fs::rename(old_resources, live_resources, ignore);
  };

  // The live connection closes here; its write-ahead log is empty after the
  // checkpoint above, so its files go with it.
  Connection previous;
  try {
    previous = state.db.exchange_unlocked(placeholder());
  } catch (const DbError& e) {
    put_resources_back();
    return to_app_error(e);
  }
  previous = Connection();
  for (const char* suffix : {"-wal", "-shm"}) fs::remove(fs::path(live_db.native() + suffix), ec);

  auto reopen_previous = [&](const AppError& cause) -> AppError {
    auto reopened = open_database(live_db.string(), state.now_ms());
    if (!reopened.ok()) return reopened.error();
    (void)state.db.exchange_unlocked(std::move(reopened).value());
    return cause;
  };

  if (exists_no_follow(old_db)) {
    fs::remove(old_db, ec);
    if (ec) {
      put_resources_back();
      return reopen_previous(fs_error(ec));
    }
  }
  fs::rename(live_db, old_db, ec);
  if (ec) {
    put_resources_back();
    return reopen_previous(fs_error(ec));
  }
  // The check of the staged file stands for the opening's own only while the
  // file is the one that was checked; otherwise the opening checks it again.
  const bool staged_unchanged = still_as_checked(staged_db.string(), staged_checked);
  fs::rename(staged_db, live_db, ec);
  if (ec) {
    AppError cause = fs_error(ec);
    std::error_code ignore;
    fs::rename(old_db, live_db, ignore);
    put_resources_back();
    return reopen_previous(cause);
  }
  phases.lap("restore: checkpoint, exchange files");
  auto restored = open_checked_database(live_db.string(), state.now_ms(),
                                       staged_unchanged ? &staged_checked.health : nullptr);
  if (!restored.ok()) {
    AppError cause = restored.error();
    std::error_code ignore;
    fs::remove(live_db, ignore);
    for (const char* suffix : {"-wal", "-shm"}) fs::remove(fs::path(live_db.native() + suffix), ignore);
    fs::rename(old_db, live_db, ignore);
    put_resources_back();
    return reopen_previous(cause);
  }
  phases.lap("restore: open restored database");
  (void)state.db.exchange_unlocked(std::move(restored->connection));
  auto marked = guarded(state.db.connection_unlocked(), [&](Connection& c) {
    c.execute("UPDATE restore_records SET status='completed',completed_at=?1 WHERE id=?2", state.now_ms(),
              restore_id);
  });
  lock.unlock();
  // The old copies are no longer anyone's: nothing reads them, so commands
  // need not wait while gigabytes of them are removed.
  // The old resources go before the old database: start-up recovery reads a
  // remaining old database as a sign that the exchange may need undoing.
  {
    std::error_code ignore;
    fs::remove_all(old_resources, ignore);
    fs::remove(old_db, ignore);
  }
  phases.lap("restore: mark, remove old copies");
  // The restored contacts go to the contact-sync peers (its failure is ignored).
  state.events.contacts_changed(state);
  return marked;
}

}  // namespace portability
