#include "application/core/disk_space.h"
#include "commands/registry.h"
#include "error/app_error.h"

// While the app lock is engaged only the commands registered as passing the
// lock (the lock screen's) get through; any other name, known or not, and the
// shell's own `plugin:` operations are refused without reaching a handler.
std::optional<CommandOutcome> gate_refusal(AppState& state, const std::string& name) {
  if (command_registry().options(name).passes_lock) return std::nullopt;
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

namespace {

// A full database answered by any command says which disk is full and how
// much room a write needs, however deep in a service SQLite reported it.
CommandOutcome with_full_disk_placed(AppState& state, CommandOutcome out) {
  if (out.kind != CommandOutcome::Kind::ServiceError || !out.value.is_object()) return out;
  if (out.value.value("code", "") != "DATABASE_FULL" || !out.value["detailSafe"].is_null()) return out;
  return CommandOutcome::service_error(
      disk_space::place_in_app_folders(AppError{ErrorKind::DatabaseFull, {}}, state.paths));
}

// Every call passes here before the dispatcher.
CommandOutcome gate_and_dispatch(CommandContext& ctx, const Invoke& inv) {
  if (auto refused = gate_refusal(ctx.state, inv.command)) return *refused;
  return with_full_disk_placed(ctx.state, dispatch(ctx, inv));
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
