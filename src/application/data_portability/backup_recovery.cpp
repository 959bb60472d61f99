// Start-up recovery of a backup stopped after its archive was moved into
// place and before its record was written: the archive is the run's own
// result, complete and flushed, but neither the backup list nor the job
// knows it.
#include <chrono>
#include <vector>

#include "application/backup_crypto/backup_crypto.h"
#include "application/core/app_state.h"
#include "application/data_portability/archive_files.h"
#include "application/data_portability/archive_reader.h"
#include "application/data_portability/branches.h"
#include "application/data_portability/data_portability_service.h"
#include "application/data_portability/payloads.h"
#include "application/data_portability/private_dir.h"
#include "application/jobs/job_transition.h"

namespace fs = std::filesystem;

namespace DataPortabilityService {
namespace {

struct Interrupted {
  std::string record_id, job_id, payload_json;
  fs::path target;
  bool encrypted = false;
  int64_t attempt_started_at = 0;  // when the run that was stopped began
};

struct Checked {
  std::string sha256;
  uint64_t byte_size = 0;
  portability::BackupManifest manifest;
};

std::vector<Interrupted> interrupted_backups(AppState& state) {
  auto rows = state.db.with([](Connection& c) {
    std::vector<Interrupted> out;
    auto st = c.prepare(
        "SELECT b.id,j.id,j.payload_json,b.safe_relative_path,b.encrypted,"
        "coalesce((SELECT max(a.started_at) FROM job_attempts a WHERE a.job_id=j.id),j.started_at,b.created_at) "
        "FROM jobs j JOIN backup_records b ON b.job_id=j.id "
        "WHERE j.job_type='backup' AND j.status='running' AND b.status<>'completed'");
    while (st.step()) out.push_back({st.text(0), st.text(1), st.text(2), fs::path(st.text(3)), st.i64(4) != 0, st.i64(5)});
    return out;
  });
  return rows.ok() ? std::move(rows).value() : std::vector<Interrupted>{};
}

// The archive checked as a restore would check it: every entry against the
// manifest by size and SHA-256, in a private folder that goes afterwards. An
// encrypted archive needs its pass phrase, which waits in the secret store
// until its job ends.
Result<Checked> check_archive(AppState& state, const Interrupted& b) {
  Checked out;
  out.sha256 = PV_TRY(portability::file_sha256(b.target));
  std::error_code ec;
  out.byte_size = fs::file_size(b.target, ec);
  if (ec) return AppError::filesystem(ec.message());
  portability::PrivateDir scratch(backup_scratch_root(state) / ("check-" + b.record_id));
  PV_TRY_VOID(scratch.create());
  fs::path plain = b.target;
  if (b.encrypted) {
    auto got = state.secrets->get_secret(portability::secret_key(b.record_id));
    auto* value = std::get_if<std::optional<std::string>>(&got);
    if (!value || !*value) return AppError::backup("the encrypted backup key is unavailable after recovery");
    plain = scratch.path() / "archive.zip";
    auto opened = backup_crypto::decrypt_archive(b.target, plain, **value);
    portability::wipe(*value);
    PV_TRY_VOID(opened);
  }
  auto extracted = PV_TRY(portability::extract_and_validate(plain, scratch.path() / "entries"));
  out.manifest = std::move(extracted.manifest);
  return out;
}

// Completes the record and the job together, as the end of the run would have.
Result<void> complete(AppState& state, const Interrupted& b, const Checked& checked) {
  const int64_t now = state.now_ms();
  return state.db.with([&](Connection& c) {
    Transaction tx(c);
    c.execute(
        "UPDATE backup_records SET status='completed',sha256=?1,byte_size=?2,manifest_json=?3,completed_at=?4 "
        "WHERE id=?5",
        checked.sha256, static_cast<int64_t>(checked.byte_size), portability::manifest_compact(checked.manifest),
        now, b.record_id);
    jobs::JobTransition t{.move = jobs::JobMove::Complete, .job_id = b.job_id, .job_type = "backup",
                          .payload_json = b.payload_json, .now = now};
    jobs::transition_job(c, state.jobs, t);
    tx.commit();
  });
}

// Removes the archive and ends its job for good with the reason: a retry
// would either write it again or fail for want of the pass phrase.
void remove(AppState& state, const Interrupted& b) {
  std::error_code ec;
  fs::remove(b.target, ec);
  (void)state.db.with([&](Connection& c) {
    Transaction tx(c);
    jobs::JobTransition t{.move = jobs::JobMove::Fail, .job_id = b.job_id, .job_type = "backup",
                          .payload_json = b.payload_json, .now = state.now_ms()};
    t.code = "PORTABILITY_VALIDATION_FAILED";
    t.detail_safe = "The archive left by the interrupted backup could not be checked and was removed.";
    jobs::transition_job(c, state.jobs, t);
    tx.commit();
  });
}

}  // namespace

void complete_interrupted_backups(AppState& state) {
  for (const Interrupted& b : interrupted_backups(state)) {
    if (!b.target.is_absolute()) continue;
    std::error_code ec;
    if (!fs::is_regular_file(fs::symlink_status(b.target, ec))) continue;
    auto checked = check_archive(state, b);
    // A check that could not write its private copy says nothing of the
    // archive: the job is left to the queue's recovery, whose retry writes it again.
    if (!checked.ok() && (checked.error().kind == ErrorKind::Filesystem || checked.error().kind == ErrorKind::Database))
      continue;
    if (checked.ok()) {
      // An archive written before the stopped run began is not its result:
      // it is a file that was there before, which the run never replaced.
      if (checked->manifest.created_at < b.attempt_started_at) continue;
      if (!complete(state, b, *checked).ok()) continue;
      // What the run had left to do: a scheduled backup keeps only its newest archives.
      auto payload = portability::read_backup_payload(b.payload_json);
      if (payload && payload->schedule_id && payload->retention_count)
        (void)apply_retention(payload->output_path, *payload->schedule_id, *payload->retention_count);
      continue;
    }
    // Without a readable manifest only the file's time tells whose it is.
    const auto written = fs::last_write_time(b.target, ec);
    if (ec) continue;
    const auto written_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::file_clock::to_sys(written).time_since_epoch())
                                .count();
    if (written_ms < b.attempt_started_at) continue;
    remove(state, b);
  }
}

}  // namespace DataPortabilityService
