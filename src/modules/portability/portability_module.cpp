// Data portability: backups (plain and encrypted), backup schedules, restore
// preflight and restore, data export. The commands open the native dialogs and
// hand the chosen place to the data portability service; the three job types
// run on the queue worker and keep their records in step with their jobs.
#include <initializer_list>

#include "application/data_portability/data_portability_service.h"
#include "application/data_portability/full_disk.h"
#include "application/data_portability/portability_paths.h"
#include "commands/args.h"
#include "modules/module_registry.h"

namespace {

using jobs::JobChangeCause;

// Every dialog-based command checks ctx.shell.dialogs first and returns this internal error when
// no dialog service is present.
CommandOutcome no_dialogs() {
  return CommandOutcome::service_error(AppError::internal("the file dialog is not available"));
}

// Backup and restore preflight share this reader. The passphrase is optional, so an absent key
// leaves out empty.
std::optional<CommandOutcome> read_passphrase(const Invoke& inv, std::optional<std::string>& out) {
  return read_record(inv, "input", "EncryptionPassphraseInput", {"encryptionPassphrase"},
                     [&](Record& r) { out = r.opt_str("encryptionPassphrase"); });
}

// The input is read before the dialog opens, so a malformed invoke fails without showing a dialog.
// The suggested file name carries a UTC stamp taken from the state's clock.
CommandOutcome start_data_backup(CommandContext& ctx, const Invoke& inv) {
  std::optional<std::string> passphrase;
  if (auto e = read_passphrase(inv, passphrase)) return *e;
  if (!ctx.shell.dialogs) return no_dialogs();
  const std::string suggested = "Parlivo-" + portability::utc_stamp(ctx.state.now_ms()) + ".xlqbackup";
  auto chosen = ctx.shell.dialogs->save_file(suggested, DialogFilter{"Parlivo backup", {"xlqbackup"}});
  // When the dialog returns no path, the command succeeds with null instead of reporting an error.
  if (!chosen) return CommandOutcome::ok(nullptr);
  // An empty path is refused as not local before any job is queued.
  if (chosen->empty())
    return CommandOutcome::service_error(AppError::validation("the backup destination is not a local path"));
  return respond(DataPortabilityService::start_backup(ctx.state, portability::path_text(*chosen), std::move(passphrase)),
                 [](const StartedPortabilityJob& j) { return to_json(j); });
}

CommandOutcome save_backup_schedule(CommandContext& ctx, const Invoke& inv) {
  SaveBackupScheduleInput in;
  // The destinationPath value is read so the record validates, but it is replaced at the end by
  // the folder the user picks.
  auto e = read_record(inv, "input", "SaveBackupScheduleInput", {"id", "frequency", "destinationPath", "retentionCount", "isEnabled"}, [&](Record& r) {
    in.id = r.opt_str("id");
    in.frequency = r.str("frequency");
    in.destination_path = r.str("destinationPath");
    in.retention_count = r.i64("retentionCount");
    in.is_enabled = r.boolean("isEnabled");
  });
  if (e) return *e;
  if (!ctx.shell.dialogs) return no_dialogs();
  auto chosen = ctx.shell.dialogs->pick_folder();
  if (!chosen) return CommandOutcome::ok(nullptr);
  // A folder whose name is not valid UTF-8 cannot be stored as its text: with
  // replacement characters the schedule would write to a folder that is not
  // the one chosen, so it is refused like any folder that is not local.
  if (chosen->empty() || !portability::is_valid_utf8(chosen->native()))
    return CommandOutcome::service_error(AppError::validation("the backup folder is not a local path"));
  // The native folder text is stored, since it has already passed the UTF-8 check above.
  in.destination_path = chosen->native();
  return respond(DataPortabilityService::save_schedule(ctx.state, in),
                 [](const BackupScheduleDto& d) { return to_json(d); });
}

CommandOutcome list_backup_schedules(CommandContext& ctx, const Invoke&) {
  return respond(DataPortabilityService::list_schedules(ctx.state), [](const std::vector<BackupScheduleDto>& v) {
    ojson out = ojson::array();
    for (const auto& d : v) out.push_back(to_json(d));
    return out;
  });
}

// Preflight reads the passphrase, asks for an archive, then unpacks it under the service's staging
// root. Registration runs this command in the background.
CommandOutcome preflight_data_restore(CommandContext& ctx, const Invoke& inv) {
  std::optional<std::string> passphrase;
  if (auto e = read_passphrase(inv, passphrase)) return *e;
  if (!ctx.shell.dialogs) return no_dialogs();
  auto chosen = ctx.shell.dialogs->open_file(DialogFilter{"Parlivo backup", {"xlqbackup"}});
  if (!chosen) return CommandOutcome::ok(nullptr);
  if (chosen->empty())
    return CommandOutcome::service_error(AppError::validation("the backup archive is not a local file"));
  // An empty data directory stops the command before the archive is touched, with an internal
  // error.
  if (ctx.state.paths.data_dir.empty())
    return CommandOutcome::service_error(AppError::internal("the application data directory is unknown"));
  const std::string archive = portability::path_text(*chosen);
  auto preflight = DataPortabilityService::preflight_restore(ctx.state, archive,
                                                             DataPortabilityService::staging_root(ctx.state),
                                                             std::move(passphrase));
  // A failed preflight is passed through place_preflight_full_disk with the archive path before it
  // reaches the caller.
  if (!preflight.ok())
    return CommandOutcome::service_error(portability::place_preflight_full_disk(ctx.state, archive, preflight.error()));
  return CommandOutcome::ok(to_json(preflight.value()));
}

CommandOutcome start_data_restore(CommandContext& ctx, const Invoke& inv) {
  StartRestoreInput in;
  // No dialog is opened here: the restore is named by restoreId, and confirmed is passed to the
  // service unchanged.
  auto e = read_record(inv, "input", "StartRestoreInput", {"restoreId", "confirmed"}, [&](Record& r) {
    in.restore_id = r.str("restoreId");
    in.confirmed = r.boolean("confirmed");
  });
  if (e) return *e;
  return respond(DataPortabilityService::start_restore(ctx.state, in),
                 [](const StartedPortabilityJob& j) { return to_json(j); });
}

CommandOutcome list_data_backups(CommandContext& ctx, const Invoke&) {
  return respond(DataPortabilityService::list_backups(ctx.state), [](const std::vector<BackupRecordDto>& v) {
    ojson out = ojson::array();
    for (const auto& d : v) out.push_back(to_json(d));
    return out;
  });
}

CommandOutcome start_data_export(CommandContext& ctx, const Invoke& inv) {
  StartExportInput in;
  // The outputPath field is required in the input but is replaced at the end by the dialog's
  // choice. The format sets both the suggested extension and the dialog filter, so format "csv"
  // suggests "Parlivo-contacts-<date>.csv" and filters on csv.
  auto e = read_record(inv, "input", "StartExportInput", {"format", "fields", "includeArchived", "outputPath"}, [&](Record& r) {
    in.format = r.str("format");
    in.fields = r.str_list("fields");
    in.include_archived = r.boolean("includeArchived");
    in.output_path = r.str("outputPath");
  });
  if (e) return *e;
  if (!ctx.shell.dialogs) return no_dialogs();
  const std::string suggested = "Parlivo-contacts-" + portability::utc_date(ctx.state.now_ms()) + "." + in.format;
  auto chosen = ctx.shell.dialogs->save_file(suggested, DialogFilter{"Data export", {in.format}});
  if (!chosen) return CommandOutcome::ok(nullptr);
  if (chosen->empty())
    return CommandOutcome::service_error(AppError::validation("the export destination is not a local path"));
  in.output_path = portability::path_text(*chosen);
  return respond(DataPortabilityService::start_export(ctx.state, in),
                 [](const StartedPortabilityJob& j) { return to_json(j); });
}

CommandOutcome list_data_exports(CommandContext& ctx, const Invoke&) {
  return respond(DataPortabilityService::list_exports(ctx.state), [](const std::vector<ExportRecordDto>& v) {
    ojson out = ojson::array();
    for (const auto& d : v) out.push_back(to_json(d));
    return out;
  });
}

// Copies the job's status into its record unless the record is already
// completed. Statuses the records do not know ("pending", "paused") become the
// records' waiting status "queued".
void mirror_into(const char* table, Connection& c, const jobs::JobStatusChange& ch) {
  // A run that a stop interrupted and that is not retried (a restore has one
  // attempt) ends its record too, rather than leaving it waiting for good.
  bool finished = (ch.cause == JobChangeCause::Finished && !ch.rescheduled) ||
                  (ch.cause == JobChangeCause::Interrupted && ch.status == "failed");
  // Only final changes are written: a finish that is not rescheduled, an interruption that leaves
  // the job "failed", or a stop from outside. A Finished change with rescheduled set returns here,
  // so the record keeps its current status while the retry waits.
  if (!finished && ch.cause != JobChangeCause::StoppedOutside) return;
  std::string s = ch.status;
  // For example, a job stopped from outside while "paused" writes "queued" to its record.
  if (s == "pending" || s == "paused") s = "queued";
  // The table name is joined into the SQL text; the only callers are the three literal names in
  // this file. A "completed" record is never overwritten.
  c.execute(std::string("UPDATE ") + table + " SET status=?1 WHERE job_id=?2 AND status<>'completed'", s, ch.job_id);
}

// Each call builds a new executor, and all three job types wrap the same
// DataPortabilityService::execute_job.
std::shared_ptr<jobs::JobExecutor> runner() { return jobs::make_executor(DataPortabilityService::execute_job); }

}  // namespace

void register_portability(ModuleRegistry& m) {
  m.add("start_data_backup", start_data_backup);
  m.add("save_backup_schedule", save_backup_schedule);
  m.add("list_backup_schedules", list_backup_schedules);
  // Extraction, checksums, the integrity check and migrations take seconds.
  m.add("preflight_data_restore", preflight_data_restore, {.background = true});
  m.add("start_data_restore", start_data_restore);
  m.add("list_data_backups", list_data_backups);
  m.add("start_data_export", start_data_export);
  m.add("list_data_exports", list_data_exports);

  // A backup job has priority 30 and up to three attempts. Its status is mirrored into
  // backup_records.
  m.job_type({.type = jobs::kBackup,
              .priority = 30,
              .max_attempts = 3,
              .executor = runner(),
              .mirror_status = [](Connection& c, const jobs::JobStatusChange& ch) { mirror_into("backup_records", c, ch); },
              // A cancelled backup never needs its pass phrase again.
              .on_cancelled = [](AppState& s, const jobs::JobStatusChange& ch) {
                // This callback receives the job's payload JSON, from which the service removes
                // the stored secret.
                DataPortabilityService::cleanup_job_secret(s, ch.payload_json);
              }});
  // A restore job has the highest priority of the three (100) and a single attempt. An interrupted
  // restore therefore ends "failed", and mirror_into closes its record.
  m.job_type({.type = jobs::kRestore,
              .priority = 100,
              .max_attempts = 1,
              .executor = runner(),
              .mirror_status = [](Connection& c, const jobs::JobStatusChange& ch) { mirror_into("restore_records", c, ch); }});
  // An export job has the lowest priority here (15) and up to three attempts. Its status is
  // mirrored into export_jobs.
  m.job_type({.type = jobs::kDataExport,
              .priority = 15,
              .max_attempts = 3,
              .executor = runner(),
              .mirror_status = [](Connection& c, const jobs::JobStatusChange& ch) { mirror_into("export_jobs", c, ch); }});
  // Due schedules are queued by the service on each pass at order 10, the lowest order among these
  // modules. The task is not best-effort, the same as occasion_runs.
  m.periodic({.name = "backup_schedules", .order = 10, .best_effort = false,
              .run = DataPortabilityService::queue_due_backups});
}
