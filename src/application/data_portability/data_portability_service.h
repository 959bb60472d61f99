#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "common/strict_json.h"
#include "domain/jobs/job_executor.h"

class AppState;
class Connection;

// Backups (plain and encrypted), backup schedules, restore preflight and
// restore, and the data export: records, the commands' services and the one
// runner of the "backup", "restore" and "data_export" jobs.
struct StartedPortabilityJob {
  std::string job_id;
  std::string record_id;
};

struct BackupRecordDto {
  std::string id, backup_type, status, file_name;
  int64_t schema_version = 0, byte_size = 0;
  std::string sha256;
  int64_t created_at = 0;
  std::optional<int64_t> completed_at;
  bool encrypted = false;
};

struct SaveBackupScheduleInput {
  std::optional<std::string> id;
  std::string frequency;
  std::string destination_path;
  int64_t retention_count = 0;
  bool is_enabled = true;
};

struct BackupScheduleDto {
  std::string id, frequency, destination_path;
  int64_t retention_count = 0;
  bool is_enabled = false;
  int64_t next_run_at = 0;
  std::optional<int64_t> last_run_at;
};

struct RestorePreflightDto {
  std::string id, file_name;
  int64_t format_version = 0, source_schema_version = 0;
  uint64_t resource_count = 0, byte_size = 0;
  std::string status;
  bool encrypted = false;
};

struct StartRestoreInput {
  std::string restore_id;
  bool confirmed = false;
};

struct StartExportInput {
  std::string format;
  std::vector<std::string> fields;
  bool include_archived = false;
  std::string output_path;
};

struct ExportRecordDto {
  std::string id, format, status;
  std::optional<std::string> file_name;
  std::vector<std::string> fields;
  int64_t row_count = 0, byte_size = 0, created_at = 0;
  std::optional<int64_t> completed_at;
};

ojson to_json(const StartedPortabilityJob& v);
ojson to_json(const BackupRecordDto& v);
ojson to_json(const BackupScheduleDto& v);
ojson to_json(const RestorePreflightDto& v);
ojson to_json(const ExportRecordDto& v);

namespace DataPortabilityService {

inline constexpr const char* kSecretPrefix = "backup-passphrase-";
// The newest schema version this build knows: a backup made by a newer build
// is refused.
int64_t newest_schema_version();

// Backups.
Result<std::vector<BackupRecordDto>> list_backups(AppState& state);
Result<StartedPortabilityJob> start_backup(AppState& state, const std::string& output_path,
                                           std::optional<std::string> passphrase);
Result<StartedPortabilityJob> queue_backup(AppState& state, const std::string& output_path,
                                           const std::string& backup_type, const std::optional<std::string>& schedule_id,
                                           std::optional<int64_t> retention_count,
                                           std::optional<std::string> passphrase);
// Keeps the newest retention_count backup files of the schedule in the folder
// of output_path.
Result<void> apply_retention(const std::string& output_path, const std::string& schedule_id, int64_t retention_count);

// Schedules.
Result<BackupScheduleDto> save_schedule(AppState& state, const SaveBackupScheduleInput& input);
Result<std::vector<BackupScheduleDto>> list_schedules(AppState& state);
Result<void> queue_due_backups(AppState& state, int64_t now);

// Restore.
Result<RestorePreflightDto> preflight_restore(AppState& state, const std::string& archive_path,
                                              const std::filesystem::path& staging_root,
                                              std::optional<std::string> passphrase);
Result<StartedPortabilityJob> start_restore(AppState& state, const StartRestoreInput& input);
// Sets every job, attempt, schedule and restore of a restored installation
// to a state in which nothing starts by itself.
Result<void> neutralize_restored_operational_state(Connection& staged, int64_t now);
// The staging root of restores: "restore-staging" in the data directory, on
// the file system the staged files are renamed into place on.
std::filesystem::path staging_root(const AppState& state);
// "restore-staging" in the cache directory, where earlier versions staged
// (empty when the cache directory is unknown); start-up sweeps it too.
std::filesystem::path former_staging_root(const AppState& state);
// Where backups keep their working files: "backup-staging" in the cache
// directory (never beside the archive the user chose).
std::filesystem::path backup_scratch_root(const AppState& state);

// Export.
Result<StartedPortabilityJob> start_export(AppState& state, const StartExportInput& input);
Result<std::vector<ExportRecordDto>> list_exports(AppState& state);

// The job runner for "backup", "restore" and "data_export": every failure is
// folded into the outcome.
jobs::JobOutcome execute_job(AppState& state, jobs::JobContext& job);
// Removes the stored pass phrase of a backup job, given its payload.
void cleanup_job_secret(AppState& state, const std::string& payload_json);
// Start-up housekeeping: pass phrases of backups whose job is final, and
// restore staging directories no queued restore still needs.
void cleanup_at_startup(AppState& state);
// Start-up housekeeping after a kill: backup working folders, and temporary
// archives and exports at the destinations of the runs a kill stopped. Runs
// before the queue's start-up recovery, which moves those runs' jobs on.
void remove_interrupted_work_files(AppState& state);
// Start-up recovery of the backups a kill stopped after their archive was
// moved into place and before their record was written: a checked archive
// completes its record and job; one that fails its check, or cannot be
// checked, is removed and its job fails saying so. Runs before the queue's
// start-up recovery, while those jobs still read 'running'.
void complete_interrupted_backups(AppState& state);

// The first checkpoint of a job (sequence 1, written at most once).
Result<void> checkpoint(Connection& c, const std::string& job_id, int64_t now);

}  // namespace DataPortabilityService
