// Core data commands: database health and preferences.
#include "application/service/application_service.h"
#include "commands/args.h"
#include "modules/module_registry.h"
#include "infrastructure/database/open_database.h"

namespace {

CommandOutcome database_health(CommandContext& ctx, const Invoke&) {
  // The health check runs on a connection lent by the app's database through with.
  auto r = ctx.state.db.with([](Connection& c) { return health_check(c); });
  return respond(r, [](const DatabaseHealth& h) { return to_json(h); });
}

CommandOutcome save_preferences(CommandContext& ctx, const Invoke& inv) {
  // prefs starts default-constructed and each key falls back to the current field, so an absent
  // key keeps its default; e.g. a record with only theme changes theme alone.
  Preferences prefs;
  auto err = read_record(inv, "preferences", "Preferences", [&](Record& r) {
    prefs.locale = r.str_or("locale", prefs.locale);
    prefs.theme = r.str_or("theme", prefs.theme);
    prefs.currency = r.str_or("currency", prefs.currency);
    prefs.notifications = r.bool_or("notifications", prefs.notifications);
    prefs.unknown_consent_policy = r.str_or("unknownConsentPolicy", prefs.unknown_consent_policy);
    prefs.date_format = r.str_or("dateFormat", prefs.date_format);
    prefs.attachment_download_policy = r.str_or("attachmentDownloadPolicy", prefs.attachment_download_policy);
    prefs.launch_at_startup = r.bool_or("launchAtStartup", prefs.launch_at_startup);
    prefs.close_behavior = r.str_or("closeBehavior", prefs.close_behavior);
  });
  // A read failure answers before anything is saved.
  if (err) return *err;
  // The answer is the Preferences value save_preferences returns, converted with to_json.
  auto r = ApplicationService::save_preferences(ctx.state, prefs);
  return respond(r, [](const Preferences& p) { return to_json(p); });
}

}  // namespace

void register_core(ModuleRegistry& r) {
  r.add("database_health", database_health);
  r.add("save_preferences", save_preferences);
}
