/*
 * Lists, creates or updates, and queues the backup schedules kept in the backup_schedules table.
 * save_schedule validates its input and refuses a destination inside the application's own paths.
 * It then upserts the row with a next run one interval from now, and reads every schedule back
 * through list_schedules to return the saved one. queue_due_backups hands the scan for due
 * schedules to portability::run_due_backup_schedules, which turns each due one into a queued
 * backup job.
 */
#include "application/core/app_owned_paths.h"
#include "application/core/app_state.h"
#include "application/data_portability/data_portability_service.h"
#include "application/data_portability/portability_paths.h"
#include "application/portability/backup_schedules.h"
#include "common/unicode_text.h"
#include "common/uuid.h"

namespace DataPortabilityService {

namespace {

// Any frequency other than "weekly" gets a day; save_schedule lets only "daily" and "weekly"
// through, so the day case stands for "daily".
int64_t interval_of(const std::string& frequency) {
  return frequency == "weekly" ? portability::kWeekMs : portability::kDayMs;
}

}  // namespace

Result<std::vector<BackupScheduleDto>> list_schedules(AppState& state) {
  return state.db.with([](Connection& c) {
    std::vector<BackupScheduleDto> out;
    // Newest schedules come first; id breaks ties between rows created in the same millisecond.
    auto st = c.prepare(
        "SELECT id,frequency,destination_path,retention_count,is_enabled,next_run_at,last_run_at "
        "FROM backup_schedules ORDER BY created_at DESC,id DESC");
    while (st.step()) {
      BackupScheduleDto d;
      d.id = st.text(0);
      d.frequency = st.text(1);
      d.destination_path = st.text(2);
      d.retention_count = st.i64(3);
      d.is_enabled = st.i64(4) != 0;
      d.next_run_at = st.i64(5);
      // last_run_at is read as an optional value, unlike next_run_at, which save_schedule always
      // sets.
      d.last_run_at = st.opt_i64(6);
      out.push_back(std::move(d));
    }
    return out;
  });
}

Result<BackupScheduleDto> save_schedule(AppState& state, const SaveBackupScheduleInput& in) {
  if ((in.frequency != "daily" && in.frequency != "weekly") || in.retention_count < 1 || in.retention_count > 30 ||
      is_blank(in.destination_path))
    return AppError::validation("invalid backup schedule");
  PV_TRY_VOID(refuse_app_owned_path(state.paths, in.destination_path,
                                    AppError::validation("the backup folder is not a local path")));
  const int64_t now = state.now_ms();
  // An input without an id creates a new schedule under a fresh UUID; with an id, the upsert below
  // replaces that schedule's settings.
  const std::string id = in.id.value_or(new_uuid_v7());
  PV_TRY_VOID(state.db.with([&](Connection& c) {
    // A new id is inserted under workspace 'local', with created_at and updated_at both now (?7
    // twice). An existing id changes only its settings, next_run_at and updated_at, so its
    // created_at and its place in the list stay. Example: a weekly schedule saved at now gets
    // next_run_at = now + kWeekMs.
    c.execute(
        "INSERT INTO backup_schedules(id,workspace_id,frequency,destination_path,retention_count,is_enabled,"
        "next_run_at,created_at,updated_at) VALUES(?1,'local',?2,?3,?4,?5,?6,?7,?7) "
        "ON CONFLICT(id) DO UPDATE SET frequency=excluded.frequency,destination_path=excluded.destination_path,"
        "retention_count=excluded.retention_count,is_enabled=excluded.is_enabled,next_run_at=excluded.next_run_at,"
        "updated_at=excluded.updated_at",
        id, in.frequency, in.destination_path, in.retention_count, in.is_enabled ? 1 : 0,
        now + interval_of(in.frequency), now);
  }));
  // The saved row is found by scanning the whole list; not_found comes back only if it is missing
  // after the write.
  for (auto& s : PV_TRY(list_schedules(state)))
    if (s.id == id) return s;
  return AppError::not_found();
}

Result<void> queue_due_backups(AppState& state, int64_t now) {
  // The worker's scan of due schedules; each due one becomes an ordinary
  // backup job, never encrypted.
  return portability::run_due_backup_schedules(
      state, now,
      [](AppState& s, const std::string& path, const std::string& schedule_id, int64_t retention) -> Result<void> {
        // Each due schedule's path, id and retention count go to queue_backup; a failure to queue
        // returns that error from the callback.
        PV_TRY(queue_backup(s, path, "scheduled", schedule_id, retention, std::nullopt));
        return {};
      });
}

}  // namespace DataPortabilityService
