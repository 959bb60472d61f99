/*
 * Carries out the app lock's session and database steps and writes their audit rows. lock and
 * on_focus_lost change the in-memory session under state.security.mutex and release it before any
 * database write or status read. configure_app_lock and write_app_lock_disabled update the local
 * privacy_settings row and write an audit event in one transaction, so the setting and its audit
 * row commit together. security_event fills the fields shared by every such row.
 */
#include "application/privacy/privacy_service.h"

#include "application/audit/audit_writer.h"

namespace {
AuditEvent security_event(const std::string& event_type, int64_t at, const nlohmann::json& summary) {
  AuditEvent e;
  e.event_type = event_type;
  e.entity_type = "privacy_settings";
  e.entity_id = "local";
  e.occurred_at = at;
  e.summary = summary;
  e.actor_is_active_profile = true;
  return e;
}
}  // namespace

Result<void> PrivacyService::record_security_event(AppState& state, const std::string& event_type, int64_t at,
                                                   const nlohmann::json& summary) {
  return state.db.with([&](Connection& c) { write_audit(c, security_event(event_type, at, summary)); });
}

Result<SecurityStatusDto> PrivacyService::lock(AppState& state) {
  int64_t now = state.now_ms();
  {
    std::lock_guard<std::mutex> session_lock(state.security.mutex);
    // Only an enabled lock is engaged; with the lock off, the locked event is still recorded
    // below.
    if (state.security.session.enabled) state.security.session.locked = true;
  }
  // The mutex scope has ended, so the audit write and the status read do not hold it.
  PV_TRY_VOID(record_security_event(state, "security.app_lock.locked", now));
  return security_status(state);
}

void PrivacyService::on_focus_lost(AppState& state) {
  {
    std::lock_guard<std::mutex> session_lock(state.security.mutex);
    SecuritySession& s = state.security.session;
    if (!s.enabled || !s.lock_on_minimize) return;
    // lock then writes the audit row; its result, including a failed audit write, is discarded
    // because this function returns nothing.
    s.locked = true;
  }
  (void)lock(state);
}

Result<void> PrivacyService::configure_app_lock(AppState& state, int64_t auto_lock_minutes, bool lock_on_minimize,
                                                int64_t now) {
  return state.db.with([&](Connection& c) {
    Transaction tx(c, TxMode::Deferred);
    // app_lock_enabled is set to 1 even when the lock is already on, so the same step serves first
    // enabling and changing settings.
    int64_t changed = c.execute(
        "UPDATE privacy_settings SET app_lock_enabled = 1, auto_lock_minutes = ?1, lock_on_minimize = ?2, "
        "updated_at = ?3 WHERE workspace_id = 'local'",
        auto_lock_minutes, lock_on_minimize, now);
    // This is reached before tx.commit(), so neither the update nor an audit row is committed.
    if (changed == 0) fail(AppError::database("the privacy settings of workspace local are missing"));
    write_audit(c, security_event("security.app_lock.configured", now,
                                  {{"autoLockMinutes", auto_lock_minutes}, {"lockOnMinimize", lock_on_minimize}}));
    tx.commit();
  });
}

Result<void> PrivacyService::write_app_lock_disabled(AppState& state, int64_t now) {
  return state.db.with([&](Connection& c) {
    Transaction tx(c, TxMode::Deferred);
    int64_t changed =
        c.execute("UPDATE privacy_settings SET app_lock_enabled = 0, updated_at = ?1 WHERE workspace_id = 'local'", now);
    if (changed == 0) fail(AppError::database("the privacy settings of workspace local are missing"));
    write_audit(c, security_event("security.app_lock.disabled", now, nlohmann::json::object()));
    tx.commit();
  });
}
