#include "commands/registry.h"

#include "error/app_error.h"

namespace {

// Every call passes here before the dispatcher. While the app lock is engaged
// only the commands registered as passing the lock (the lock screen's) get
// through; any other name, known or not, is refused without reaching a handler.
CommandOutcome gate_and_dispatch(CommandContext& ctx, const Invoke& inv) {
  if (command_registry().options(inv.command).passes_lock) return dispatch(ctx, inv);
  bool locked;
  {
    SecuritySessionSlot& slot = ctx.state.security;
    std::lock_guard<std::mutex> lock(slot.mutex);
    apply_idle_lock(slot.session, ctx.state.now_ms());
    locked = slot.session.is_locked();
  }
  if (locked) return CommandOutcome::service_error(AppError::auth_required("app is locked"));
  return dispatch(ctx, inv);
}

}  // namespace

// The last line of defence of every command edge: a handler that throws
// (a bug, a std::bad_alloc, a DbError that escaped its service) answers
// INTERNAL_ERROR and the process goes on. The exception's text is not shown:
// it may carry an argument, a path or a secret.
CommandOutcome invoke_command(CommandContext& ctx, const Invoke& inv) {
  try {
    return gate_and_dispatch(ctx, inv);
  } catch (...) {
    return CommandOutcome::service_error(AppError::internal("the command stopped because of an internal error"));
  }
}
