#include "commands/registry.h"

// Every call passes here before the dispatcher. While the app lock is engaged
// only the two commands of the lock screen get through; any other name, known
// or not, is refused without reaching a handler.
CommandOutcome invoke_command(CommandContext& ctx, const Invoke& inv) {
  if (inv.command == "unlock_app" || inv.command == "get_security_status") return dispatch(ctx, inv);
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
