/*
 * Saves the user's preferences. It validates them, compares them with the stored ones, and applies
 * the platform side first: the launch-at-startup setting and, when notifications are being
 * enabled, the permission request. Only then does it write the preferences JSON and the
 * unknown-consent policy in one transaction. If a later step fails, the launch setting is put back
 * to its stored value.
 */
#include "application/service/application_service.h"

namespace {
// Reverts only when a change was made. The result is ignored because the caller is already
// returning an error.
void restore_launch(AppState& state, bool changed, bool stored) {
  if (changed) (void)state.platform->set_launch_at_startup(stored);
}
}  // namespace

Result<Preferences> ApplicationService::save_preferences(AppState& state, const Preferences& prefs) {
  if (std::string msg = validate_preferences(prefs); !msg.empty()) return AppError::validation(msg);
  Preferences stored = PV_TRY(state.db.with([](Connection& c) { return read_preferences(c); }));

  // Applying the launch setting before any write means a platform refusal ends the save with
  // nothing stored.
  bool launch_changed = prefs.launch_at_startup != stored.launch_at_startup;
  if (launch_changed) {
    auto r = state.platform->set_launch_at_startup(prefs.launch_at_startup);
    if (auto* e = std::get_if<PortError>(&r)) return AppError::internal(e->text);
  }
  // Asks for permission only when notifications go from off to on.
  if (prefs.notifications && !stored.notifications) {
    auto r = state.platform->ensure_notification_permission();
    if (auto* e = std::get_if<PortError>(&r)) {
      restore_launch(state, launch_changed, stored.launch_at_startup);
      return AppError::conflict(e->text);
    }
  }
  std::string json = to_json(prefs).dump();
  int64_t now = state.now_ms();
  auto saved = state.db.with([&](Connection& c) {
    Transaction tx(c, TxMode::Deferred);
    c.execute(
        "INSERT INTO app_settings(workspace_id, key, value_json, updated_at) VALUES ('local', 'preferences', ?1, ?2) "
        "ON CONFLICT(workspace_id, key) DO UPDATE SET value_json = excluded.value_json, updated_at = excluded.updated_at",
        json, now);
    // Sits in the same transaction as the preferences row. If no 'local' consent_settings row
    // exists, it changes nothing.
    c.execute("UPDATE consent_settings SET unknown_consent_policy = ?1, updated_at = ?2 WHERE workspace_id = 'local'",
              prefs.unknown_consent_policy, now);
    tx.commit();
  });
  if (!saved.ok()) {
    restore_launch(state, launch_changed, stored.launch_at_startup);
    return saved.error();
  }
  // Runs only after the commit succeeded.
  state.events.preferences_saved(state);
  return prefs;
}
