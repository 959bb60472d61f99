/*
 * Turns due backup schedules into queued backups and moves each schedule on to its next run. One
 * read takes up to five enabled schedules whose next run has come, earliest first. For each one,
 * the callback queues a backup to a time-stamped file in the schedule's folder, and only after
 * that succeeds is the schedule moved on.
 */
#include "application/portability/backup_schedules.h"

#include <ctime>
#include <filesystem>
#include <vector>

namespace portability {

namespace {

std::string utc_stamp(int64_t ms) {
  // Milliseconds become whole seconds, which are then formatted in UTC as year, month, day, a
  // dash, then hour, minute and second.
  std::time_t t = static_cast<std::time_t>(ms / 1000);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tm);
  return buf;
}

}  // namespace

Result<void> run_due_backup_schedules(AppState& state, int64_t now, const QueueScheduledBackup& queue_backup) {
  // Without a queuing callback nothing is read or changed.
  if (!queue_backup) return {};
  struct Schedule {
    std::string id, frequency, destination;
    int64_t retention;
  };
  auto due = PV_TRY(state.db.with([&](Connection& c) {
    std::vector<Schedule> out;
    auto st = c.prepare(
        "SELECT id,frequency,destination_path,retention_count FROM backup_schedules "
        "WHERE is_enabled=1 AND next_run_at<=?1 ORDER BY next_run_at LIMIT 5");
    st.bind_all(now);
    while (st.step()) out.push_back({st.text(0), st.text(1), st.text(2), st.i64(3)});
    return out;
  }));
  for (const auto& s : due) {
    // The stamp comes from the current clock rather than from now, while the schedule times below
    // use now.
    std::string file = "Parlivo-" + s.id + "-" + utc_stamp(state.now_ms()) + ".xlqbackup";
    std::string path = (std::filesystem::path(s.destination) / file).string();
    // A failure returns at once, so this schedule keeps its next run time and the later ones wait;
    // the next pass finds them all due again.
    PV_TRY_VOID(queue_backup(state, path, s.id, s.retention));
    // Any frequency other than "weekly" runs daily.
    int64_t interval = s.frequency == "weekly" ? kWeekMs : kDayMs;
    PV_TRY_VOID(state.db.with([&](Connection& c) {
      // The next run counts from now rather than from the missed time, so a schedule overdue by
      // several periods runs once and then resumes its rhythm.
      c.execute("UPDATE backup_schedules SET last_run_at=?1,next_run_at=?1+?2,updated_at=?1 WHERE id=?3", now,
                interval, s.id);
    }));
  }
  return {};
}

}  // namespace portability
