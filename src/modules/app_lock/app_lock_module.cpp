// App-lock commands: status, lock, unlock, activity, configure and disable.
#include "application/privacy/privacy_service.h"
#include "commands/args.h"
#include "modules/module_registry.h"

namespace {

// A named converter, so respond can take it directly in the lock, touch, unlock, configure and
// disable commands.
ojson status_json(const SecurityStatusDto& s) { return to_json(s); }

// Reads a PIN field straight into wiped storage.
PinText pin_field(Record& r, const char* field) { return PinText(r.str(field)); }

CommandOutcome get_security_status(CommandContext& ctx, const Invoke&) {
  // security_status returns the DTO itself rather than a Result, so this command always answers
  // ok.
  return CommandOutcome::ok(to_json(PrivacyService::security_status(ctx.state)));
}

CommandOutcome lock_app(CommandContext& ctx, const Invoke&) {
  return respond(PrivacyService::lock(ctx.state), status_json);
}

CommandOutcome touch_security_session(CommandContext& ctx, const Invoke&) {
  return respond(PrivacyService::touch_security_session(ctx.state), status_json);
}

CommandOutcome unlock_app(CommandContext& ctx, const Invoke& inv) {
  PinInput in;
  // A missing or malformed pin field is returned as the argument error before PrivacyService sees
  // the input.
  if (auto e = read_record(inv, "input", "PinInput", [&](Record& r) { in.pin = pin_field(r, "pin"); })) return *e;
  return respond(PrivacyService::unlock_app(ctx.state, in), status_json);
}

CommandOutcome configure_app_lock(CommandContext& ctx, const Invoke& inv) {
  ConfigureAppLockInput in;
  auto e = read_record(inv, "input", "ConfigureAppLockInput", [&](Record& r) {
    in.pin = pin_field(r, "pin");
    in.confirm_pin = pin_field(r, "confirmPin");
    // currentPin is optional. When it is present, it is moved into in.current_pin through emplace.
    if (auto current = r.opt_str("currentPin")) in.current_pin.emplace(std::move(*current));
    in.auto_lock_minutes = r.i64("autoLockMinutes");
    in.lock_on_minimize = r.boolean("lockOnMinimize");
  });
  // The read runs to completion first, and only then is its error checked; a failed read never
  // reaches configure_app_lock.
  if (e) return *e;
  return respond(PrivacyService::configure_app_lock(ctx.state, in), status_json);
}

CommandOutcome disable_app_lock(CommandContext& ctx, const Invoke& inv) {
  PinInput in;
  if (auto e = read_record(inv, "input", "PinInput", [&](Record& r) { in.pin = pin_field(r, "pin"); })) return *e;
  return respond(PrivacyService::disable_app_lock(ctx.state, in), status_json);
}

}  // namespace

void register_app_lock(ModuleRegistry& r) {
  // Only get_security_status and unlock_app carry passes_lock. The other four commands are
  // registered with default options.
  r.add("get_security_status", get_security_status, {.passes_lock = true});
  r.add("lock_app", lock_app);
  r.add("unlock_app", unlock_app, {.passes_lock = true});
  r.add("touch_security_session", touch_security_session);
  r.add("configure_app_lock", configure_app_lock);
  r.add("disable_app_lock", disable_app_lock);
}
