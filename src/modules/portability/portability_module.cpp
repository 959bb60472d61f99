// Data portability (backup, restore, data export). Today: the owner of the
// "backup", "restore" and "data_export" job types, which keeps each record's
// status in step with its job. The executors, the commands and the periodic
// work of due backup schedules (portability::run_due_backup_schedules, slot
// 10) come with the portability subsystem.
#include "modules/module_registry.h"

namespace {

// Copies the job's status into its record unless the record is already
// completed. Statuses the records do not know ("pending", "paused") become the
// records' waiting status "queued".
void mirror_into(const char* table, Connection& c, const jobs::JobStatusChange& ch) {
  using jobs::JobChangeCause;
  bool finished = ch.cause == JobChangeCause::Finished && !ch.rescheduled;
  if (!finished && ch.cause != JobChangeCause::StoppedOutside) return;
  std::string s = ch.status;
  if (s == "pending" || s == "paused") s = "queued";
  c.execute(std::string("UPDATE ") + table + " SET status=?1 WHERE job_id=?2 AND status<>'completed'", s, ch.job_id);
}

}  // namespace

void register_portability(ModuleRegistry& m) {
  m.job_type({.type = jobs::kBackup,
              .priority = 30,
              .max_attempts = 3,
              .mirror_status = [](Connection& c, const jobs::JobStatusChange& ch) { mirror_into("backup_records", c, ch); }});
  m.job_type({.type = jobs::kRestore,
              .priority = 100,
              .max_attempts = 1,
              .mirror_status = [](Connection& c, const jobs::JobStatusChange& ch) { mirror_into("restore_records", c, ch); }});
  m.job_type({.type = jobs::kDataExport,
              .priority = 15,
              .max_attempts = 3,
              .mirror_status = [](Connection& c, const jobs::JobStatusChange& ch) { mirror_into("export_jobs", c, ch); }});
}
