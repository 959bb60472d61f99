// Update check commands.
#include "application/updates/update_service.h"
#include "commands/args.h"
#include "modules/module_registry.h"

namespace {

// A shared converter: check, ignore and clear all answer with the same status JSON.
ojson status_json(const UpdateStatus& s) { return to_json(s); }

CommandOutcome check_for_updates(CommandContext& ctx, const Invoke& inv) {
  // Starts false, and read_bool fills it. A read failure returns its error outcome before any
  // check runs.
  bool manual = false;
  if (auto e = read_bool(inv, "manual", manual)) return *e;
  UpdateService svc{ctx.state};
  return respond(svc.check(manual), status_json);
}

CommandOutcome get_update_status(CommandContext& ctx, const Invoke&) {
  UpdateService svc{ctx.state};
  // Answers from the stored result alone, without a new check. The status combines the service's
  // configuration with what was stored.
  auto stored = svc.read_stored();
  if (!stored.ok()) return CommandOutcome::service_error(stored.error());
  return CommandOutcome::ok(to_json(status_from_stored(svc.cfg, stored.value())));
}

CommandOutcome ignore_update_version(CommandContext& ctx, const Invoke& inv) {
  std::string version;
  if (auto e = read_string(inv, "version", version)) return *e;
  UpdateService svc{ctx.state};
  // The version text is passed on unchecked. The service returns the resulting status.
  return respond(svc.ignore_version(version), status_json);
}

CommandOutcome clear_ignored_update(CommandContext& ctx, const Invoke&) {
  UpdateService svc{ctx.state};
  return respond(svc.clear_ignored_version(), status_json);
}

CommandOutcome open_update_download(CommandContext& ctx, const Invoke&) {
  UpdateService svc{ctx.state};
  // Only a URL that the service has validated is ever handed to the window.
  auto url = svc.validated_download_url();
  if (!url.ok()) return CommandOutcome::service_error(url.error());
  // A missing window and a refused open give the same internal error, and the caller cannot tell
  // them apart.
  if (!ctx.shell.window || !ctx.shell.window->open_url(url.value()))
    return CommandOutcome::service_error(AppError::internal("the official download page could not be opened"));
  return CommandOutcome::ok(nullptr);
}

}  // namespace

void register_updates(ModuleRegistry& r) {
  // Only the update check is flagged background.
  r.add("check_for_updates", check_for_updates, {.background = true});
  r.add("get_update_status", get_update_status);
  r.add("ignore_update_version", ignore_update_version);
  r.add("clear_ignored_update", clear_ignored_update);
  r.add("open_update_download", open_update_download);
}
