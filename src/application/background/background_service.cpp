/*
 * Reports the local workspace's background job queue and the desktop texts built from it. counts
 * reads one row of per-status tallies. shutdown_readiness, tray_presentation,
 * close_deferred_notification and status derive their results from it. The last three also read
 * preferences, in a separate db.read from the counts. record_lifecycle_event writes an
 * allow-listed desktop event to the audit log.
 */
#include "application/background/background_service.h"

#include "application/audit/audit_writer.h"
#include "application/background/tray_texts.h"
#include "application/service/preferences.h"

Result<JobCounts> BackgroundService::counts() {
  return state.db.read([](Connection& c) {
    // Active covers pending, running and paused jobs; failed jobs are tallied apart and never make
    // the queue active.
    auto st = c.prepare(
        "SELECT SUM(CASE WHEN status IN ('pending', 'running', 'paused') THEN 1 ELSE 0 END),"
        " SUM(CASE WHEN status = 'pending' THEN 1 ELSE 0 END),"
        " SUM(CASE WHEN status = 'running' THEN 1 ELSE 0 END),"
        " SUM(CASE WHEN status = 'paused' THEN 1 ELSE 0 END),"
        " SUM(CASE WHEN status = 'failed' THEN 1 ELSE 0 END)"
        " FROM jobs WHERE workspace_id = 'local'");
    JobCounts n;
    if (st.step()) {
      // SUM over no rows is NULL, so a workspace without jobs gives zeros.
      n.active = st.opt_i64(0).value_or(0);
      n.pending = st.opt_i64(1).value_or(0);
      n.running = st.opt_i64(2).value_or(0);
      n.paused = st.opt_i64(3).value_or(0);
      n.failed = st.opt_i64(4).value_or(0);
    }
    return n;
  });
}

Result<ExitCheck> BackgroundService::shutdown_readiness() {
  JobCounts n = PV_TRY(counts());
  // Confirmation is required while any job is active, even when none is running, e.g. a single
  // paused job.
  return ExitCheck{n.active, n.running, n.active > 0};
}

Result<TrayPresentation> BackgroundService::tray_presentation() {
  Preferences prefs = PV_TRY(state.db.read([](Connection& c) { return read_preferences(c); }));
  JobCounts n = PV_TRY(counts());
  const TrayTexts& t = tray_texts_for(prefs.locale);
  // The status line carries the count only while jobs are active; the tooltip always carries it.
  return TrayPresentation{t.open, n.active > 0 ? with_count(t.status_active, n.active) : t.status_idle, t.quit,
                          with_count(t.tooltip, n.active)};
}

Result<void> BackgroundService::record_lifecycle_event(const std::string& event_type) {
  // Only these three event types are accepted; any other is a validation error and nothing is
  // written.
  if (event_type != "desktop.window_hidden" && event_type != "desktop.window_restored" &&
      event_type != "desktop.shutdown_requested")
    return AppError::validation("unsupported desktop lifecycle event");
  return state.db.with([&](Connection& c) {
    AuditEvent e;
    e.event_type = event_type;
    e.entity_type = "desktop_session";
    e.entity_id = "local";
    e.occurred_at = state.now_ms();
    write_audit(c, e);
  });
}

Result<std::optional<std::pair<std::string, std::string>>> BackgroundService::close_deferred_notification() {
  Preferences prefs = PV_TRY(state.db.read([](Connection& c) { return read_preferences(c); }));
  // With notifications off, no counts are read and no notification is returned.
  if (!prefs.notifications) return std::optional<std::pair<std::string, std::string>>();
  JobCounts n = PV_TRY(counts());
  // No notification is returned when no job is active.
  if (n.active == 0) return std::optional<std::pair<std::string, std::string>>();
  const TrayTexts& t = tray_texts_for(prefs.locale);
  return std::optional(std::make_pair(std::string(t.notification_title), with_count(t.notification_body, n.active)));
}

Result<ojson> BackgroundService::status(bool worker_running, const std::string& window_state) {
  Preferences prefs = PV_TRY(state.db.read([](Connection& c) { return read_preferences(c); }));
  JobCounts n = PV_TRY(counts());
  ojson j = ojson::object();
  j["systemTrayAvailable"] = true;
  j["workerRunning"] = worker_running;
  j["activeJobs"] = n.active;
  j["pendingJobs"] = n.pending;
  j["runningJobs"] = n.running;
  j["pausedJobs"] = n.paused;
  j["failedJobs"] = n.failed;
  j["notificationsEnabled"] = prefs.notifications;
  j["launchAtStartup"] = prefs.launch_at_startup;
  j["closeBehavior"] = prefs.close_behavior;
  j["windowState"] = window_state;
  // These two entries are fixed values, not read from state or preferences.
  j["messagingReceiveInBackground"] = false;
  j["allowedJobTypes"] = {"campaign_send", "contact_import", "data_export", "backup", "restore", "retention"};
  return j;
}

ojson to_json(const ExitCheck& e) {
  ojson j = ojson::object();
  j["activeJobs"] = e.active_jobs;
  j["runningJobs"] = e.running_jobs;
  j["requiresConfirmation"] = e.requires_confirmation;
  return j;
}
