// Contact sync with the sibling applications.
#include "commands/args.h"
#include "application/contact_sync/contact_sync_service.h"
#include "modules/module_registry.h"

namespace {

CommandOutcome contact_sync_status(CommandContext& ctx, const Invoke&) {
  // The status is read for the sync place derived from the app state, and the service's JSON is
  // answered unchanged.
  return respond(contact_sync::status(contact_sync::sync_place(ctx.state)), [](const ojson& v) { return v; });
}

CommandOutcome contact_sync_update(CommandContext& ctx, const Invoke& inv) {
  contact_sync::UpdateContactSyncInput in;
  if (auto e = read_record(inv, "input", "UpdateContactSyncInput", {"mode", "appId", "enabled"},
                                  [&](Record& r) {
                                    in.mode = r.str("mode");
                                    // Mode must be exactly "manual" or "live"; the check runs only
                                    // if the read succeeded, so a missing mode reports its own
                                    // error first.
                                    if (r.ok() && in.mode != "manual" && in.mode != "live")
                                      r.set_error("unknown variant for field `mode`: expected `manual` or `live`");
                                    // appId and enabled are both optional.
                                    in.app_id = r.opt_str("appId");
                                    in.enabled = r.opt_bool("enabled");
                                  }))
    return *e;
  return respond(contact_sync::update(contact_sync::sync_place(ctx.state), in), [](const ojson& v) { return v; });
}

CommandOutcome contact_sync_run(CommandContext& ctx, const Invoke& inv) {
  bool automatic = false;
  // automatic starts false and read_bool fills it from the argument; a failed read answers at
  // once.
  if (auto e = read_bool(inv, "automatic", automatic)) return *e;
  return respond(contact_sync::run(ctx.state, automatic),
                 [](const contact_sync::ContactSyncResult& r) { return contact_sync::to_json(r); });
}

CommandOutcome contact_sync_poll(CommandContext& ctx, const Invoke&) {
  // Takes no arguments and answers the pass's result through to_json, like contact_sync_run.
  return respond(contact_sync::poll(ctx.state),
                 [](const contact_sync::ContactSyncResult& r) { return contact_sync::to_json(r); });
}

}  // namespace

void register_contact_sync(ModuleRegistry& m) {
  m.add("contact_sync_status", contact_sync_status);
  m.add("contact_sync_update", contact_sync_update);
  // A pass reads and writes the shared folder and may apply many contacts.
  m.add("contact_sync_run", contact_sync_run, {.background = true});
  m.add("contact_sync_poll", contact_sync_poll, {.background = true});
  // A change of contacts asks for a pass on the worker; the change's command
  // answers without waiting for it.
  m.events().on_contacts_changed([](AppState& s) { contact_sync::request_pass(s); });
  // The task runs at order 40 as best effort; it ignores its integer argument and returns an empty
  // success after run_requested_pass, so no outcome of a pass is reported through this task's
  // result.
  m.periodic({.name = "contact_sync_requested_pass", .order = 40, .best_effort = true, .run = [](AppState& s, int64_t) {
                contact_sync::run_requested_pass(s);
                return Result<void>{};
              }});
}
