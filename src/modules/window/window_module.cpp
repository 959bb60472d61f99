// Window, background-status and exit commands.
#include "application/background/background_service.h"
#include "commands/args.h"
#include "modules/module_registry.h"
#include "commands/worker_access.h"

namespace {

// The one error used when a command needs the window and there is none.
CommandOutcome no_window() {
  return CommandOutcome::service_error(AppError::internal("the main window is not available"));
}

// The status is built from whether the worker runs and the given window label. The service's JSON
// is returned unchanged.
CommandOutcome status_answer(CommandContext& ctx, const std::string& window_state) {
  BackgroundService bg{ctx.state};
  auto r = bg.status(worker_running(ctx), window_state);
  return respond(r, [](const ojson& j) { return j; });
}

CommandOutcome hide_main_window(CommandContext& ctx, const Invoke&) {
  // Hiding needs a window, unlike showing, which goes ahead without one.
  if (!ctx.shell.window) return no_window();
  auto hidden = ctx.shell.window->hide_main_window();
  // The hide result holds either success or a PortError. On failure, the error's text becomes an
  // internal error and no event is recorded.
  if (auto* e = std::get_if<PortError>(&hidden))
    return CommandOutcome::service_error(AppError::internal(e->text));
  BackgroundService bg{ctx.state};
  // The event is recorded only after the window has actually hidden. A failed write answers with
  // that error instead of the status.
  if (auto r = bg.record_lifecycle_event("desktop.window_hidden"); !r.ok())
    return CommandOutcome::service_error(r.error());
  return status_answer(ctx, "hidden");
}

CommandOutcome show_main_window(CommandContext& ctx, const Invoke&) {
  // With no window this skips the restore but still records the event and reports "visible".
  if (ctx.shell.window) ctx.shell.window->restore_main_window();
  BackgroundService bg{ctx.state};
  if (auto r = bg.record_lifecycle_event("desktop.window_restored"); !r.ok())
    return CommandOutcome::service_error(r.error());
  return status_answer(ctx, "visible");
}

CommandOutcome get_background_status(CommandContext& ctx, const Invoke&) {
  // Without a window the state is taken to be "visible".
  std::string state = ctx.shell.window ? ctx.shell.window->window_state() : "visible";
  return status_answer(ctx, state);
}

CommandOutcome request_app_exit(CommandContext& ctx, const Invoke&) {
  BackgroundService bg{ctx.state};
  // Only asks whether the app may exit now and does not exit. confirm_app_exit performs the exit.
  auto r = bg.shutdown_readiness();
  return respond(r, [](const ExitCheck& e) { return to_json(e); });
}

CommandOutcome confirm_app_exit(CommandContext& ctx, const Invoke&) {
  BackgroundService bg{ctx.state};
  // Recording comes first, so a failed write stops the exit before the worker is touched.
  if (auto r = bg.record_lifecycle_event("desktop.shutdown_requested"); !r.ok())
    return CommandOutcome::service_error(r.error());
  // The worker is stopped before the window exits the process with status 0. Without a window this
  // answers ok and the process keeps running.
  shutdown_worker(ctx);
  if (ctx.shell.window) ctx.shell.window->exit_app(0);
  return CommandOutcome::ok(nullptr);
}

}  // namespace

void register_window(ModuleRegistry& r) {
  r.add("hide_main_window", hide_main_window);
  r.add("show_main_window", show_main_window);
  r.add("get_background_status", get_background_status);
  r.add("request_app_exit", request_app_exit);
  r.add("confirm_app_exit", confirm_app_exit);
}
