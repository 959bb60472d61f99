#include "commands/registry.h"

// While the app lock is engaged only the two commands of the lock screen get
// through; any other name, known or not, and the shell's own `plugin:`
// operations are refused without reaching a handler.
std::optional<CommandOutcome> gate_refusal(AppState& state, const std::string& name) {
  if (name == "unlock_app" || name == "get_security_status") return std::nullopt;
  bool locked;
  {
    SecuritySessionSlot& slot = state.security;
    std::lock_guard<std::mutex> lock(slot.mutex);
    apply_idle_lock(slot.session, state.now_ms());
    locked = slot.session.is_locked();
  }
  if (locked) return CommandOutcome::service_error(AppError::auth_required("app is locked"));
  return std::nullopt;
}

// Every call passes here before the dispatcher.
CommandOutcome invoke_command(CommandContext& ctx, const Invoke& inv) {
  if (auto refused = gate_refusal(ctx.state, inv.command)) return *refused;
  return dispatch(ctx, inv);
}
