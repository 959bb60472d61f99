/*
 * Queues backup jobs and runs them. start_backup checks a destination and pass phrase, and
 * queue_backup stores the pass phrase as a secret keyed by the record id. queue_backup then
 * commits a pending job and a queued backup record together and wakes the job runner. Later,
 * run_backup reads the job's payload and fetches that secret. It writes the archive through
 * create_backup, decides whether the secret outlives the run, and, for a scheduled backup, prunes
 * older archives with apply_retention.
 */
#include <algorithm>
#include <chrono>

#include "application/core/app_owned_paths.h"
#include "application/core/app_state.h"
#include "application/backup_crypto/backup_crypto.h"
#include "application/data_portability/archive_writer.h"
#include "application/data_portability/branches.h"
#include "application/data_portability/data_portability_service.h"
#include "application/data_portability/payloads.h"
#include "application/data_portability/portability_paths.h"
#include "common/uuid.h"

namespace fs = std::filesystem;

namespace DataPortabilityService {

Result<StartedPortabilityJob> start_backup(AppState& state, const std::string& output_path,
                                           std::optional<std::string> passphrase) {
  // Each refusal calls wipe on the pass phrase before it returns, as queue_backup does once the
  // secret is stored.
  if (auto r = portability::validate_extension(output_path, "xlqbackup"); !r.ok()) {
    portability::wipe(passphrase);
    return r.error();
  }
  if (is_app_owned_path(state.paths, output_path)) {
    portability::wipe(passphrase);
    return AppError::validation("selected file has an invalid extension");
  }
  if (passphrase && !backup_crypto::passphrase_acceptable(*passphrase)) {
    portability::wipe(passphrase);
    return AppError::validation(backup_crypto::kPassphraseRule);
  }
  return queue_backup(state, output_path, "manual", std::nullopt, std::nullopt, std::move(passphrase));
}

Result<StartedPortabilityJob> queue_backup(AppState& state, const std::string& output_path,
                                           const std::string& backup_type, const std::optional<std::string>& schedule_id,
                                           std::optional<int64_t> retention_count,
                                           std::optional<std::string> passphrase) {
  const int64_t now = state.now_ms();
  // The record id also names the stored secret and, inside create_backup, the private scratch
  // folder "backup-<record id>".
  StartedPortabilityJob started{new_uuid_v7(), new_uuid_v7()};
  portability::BackupPayload payload{started.record_id, output_path,     backup_type,
                                     schedule_id,       retention_count, passphrase.has_value()};
  const std::string key = portability::secret_key(started.record_id);
  // The secret is stored before the rows are written, and the payload only records that one
  // exists. If the transaction fails, the secret is deleted again below, so a refused queue leaves
  // none behind.
  if (passphrase) {
    auto stored = state.secrets->set_secret(key, *passphrase);
    portability::wipe(passphrase);
    if (auto* e = std::get_if<PortError>(&stored)) return AppError::internal(e->text);
  }
  // The job and its record are committed in one transaction, so a runner never sees a job without
  // its record.
  auto r = state.db.with([&](Connection& c) {
    const int64_t schema = unwrap_or_fail(portability::schema_version(c));
    Transaction tx(c);
    c.execute(
        "INSERT INTO jobs(id,workspace_id,job_type,status,priority,payload_json,progress_total,max_attempts,"
        "created_at,updated_at) VALUES(?1,'local','backup','pending',30,?2,1,3,?3,?3)",
        started.job_id, portability::to_payload(payload), now);
    c.execute(
        "INSERT INTO backup_records(id,job_id,format_version,schema_version,safe_relative_path,sha256,byte_size,"
        "status,created_at,backup_type,encrypted) VALUES(?1,?2,1,?3,?4,'',0,'queued',?5,?6,?7)",
        started.record_id, started.job_id, schema, output_path, now, backup_type, payload.encrypted ? 1 : 0);
    tx.commit();
  });
  if (!r.ok()) {
    if (payload.encrypted) (void)state.secrets->delete_secret(key);
    return r.error();
  }
  state.job_wake.ring();
  return started;
}

Result<void> apply_retention(const std::string& output_path, const std::string& schedule_id, int64_t retention_count) {
  fs::path out(output_path);
  const fs::path folder = out.has_parent_path() ? out.parent_path() : fs::path(".");
  const std::string prefix = "Parlivo-" + schedule_id + "-";
  struct Candidate {
    fs::path path;
    std::optional<fs::file_time_type> modified;
  };
  std::vector<Candidate> candidates;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return AppError::filesystem(ec.message());
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;  // an unreadable entry ends nothing but itself
    const std::string name = portability::path_text(it->path().filename());
    // Only names that start with "Parlivo-<schedule id>-" and have the xlqbackup extension count.
    // Other schedules' archives and unrelated files in the folder are never touched.
    if (name.rfind(prefix, 0) != 0) continue;
    const std::string raw_ext = portability::extension_of(it->path());
    if (raw_ext != "xlqbackup") continue;
    std::error_code tec;
    auto t = fs::last_write_time(it->path(), tec);
    candidates.push_back({it->path(), tec ? std::nullopt : std::optional<fs::file_time_type>(t)});
  }
  // Newest first. An archive whose time cannot be read sorts after every dated one, and
  // stable_sort keeps such archives in directory order. With retention 2 and archives dated t3,
  // t1, t2 plus one undated, the order is t3, t2, t1, undated, so t1 and the undated one are
  // removed.
  std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    if (a.modified && b.modified) return *a.modified > *b.modified;
    return a.modified.has_value() && !b.modified.has_value();
  });
  // A negative count is taken as 0, which removes every match. The first failed removal ends the
  // loop, and an archive that vanished first also counts as a failure.
  for (size_t i = static_cast<size_t>(std::max<int64_t>(retention_count, 0)); i < candidates.size(); ++i) {
    if (!fs::remove(candidates[i].path, ec) || ec)
      return AppError::filesystem(ec ? ec.message() : "a scheduled backup vanished before it could be removed");
  }
  return {};
}

}  // namespace DataPortabilityService

namespace portability {

Result<void> run_backup(AppState& state, jobs::JobContext& job) {
  auto payload = read_backup_payload(job.payload_json());
  if (!payload) return AppError::backup("invalid backup job payload");
  const std::string key = secret_key(payload->record_id);
  std::optional<std::string> passphrase;
  // For an encrypted job the pass phrase comes only from the secret store. If it is missing, the
  // job fails before anything is written.
  if (payload->encrypted) {
    auto got = state.secrets->get_secret(key);
    if (auto* e = std::get_if<PortError>(&got)) return AppError::internal(e->text);
    auto& value = std::get<std::optional<std::string>>(got);
    if (!value) return AppError::backup("the encrypted backup key is unavailable after recovery");
    passphrase = std::move(value);
  }
  Result<void> written = [&]() -> Result<void> {
    // The destination was checked when the backup was queued; a link made
    // since must not lead the archive onto the application's own files.
    if (is_app_owned_path(state.paths, payload->output_path))
      return AppError::validation("selected file has an invalid extension");
    // No keep_lock is passed, so the connection lock is held only for create_backup's short steps.
    return create_backup(state.db, payload->output_path, payload->backup_type, payload->record_id, passphrase,
                         *state.clock, DataPortabilityService::backup_scratch_root(state));
  }();
  wipe(passphrase);

  // The pass phrase is kept only while another run of this job can still use
  // it: after a retryable failure with attempts left that the user has not
  // cancelled. Otherwise the job is final and the secret goes now.
  bool keep = false;
  // A Backup-kind error, such as the size limit, never keeps the secret. Database and Filesystem
  // errors keep it while attempts remain and no cancel was requested. If polling the controls
  // fails, the job is not treated as cancelled.
  if (!written.ok() && written.error().kind != ErrorKind::Backup) {
    const bool retryable = written.error().kind == ErrorKind::Database || written.error().kind == ErrorKind::Filesystem;
    auto flags = job.poll_control();
    const bool cancelled = flags.ok() && flags.value().cancel_requested;
    keep = retryable && job.attempt() < job.max_attempts() && !cancelled;
  }
  if (!keep) (void)state.secrets->delete_secret(key);
  // The secret is kept or deleted before any error is returned, so a failed run settles it too.
  if (!written.ok()) return written.error();

  // Retention runs only after a successful write of a scheduled backup with a count. The archive
  // just written may itself match the prefix and be ranked, and a retention failure fails the job
  // even though the archive is in place and recorded.
  if (payload->schedule_id && payload->retention_count)
    return DataPortabilityService::apply_retention(payload->output_path, *payload->schedule_id,
                                                   *payload->retention_count);
  return {};
}

}  // namespace portability
