#pragma once
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>

#include "commands/command_context.h"
#include "commands/invoke.h"

using CommandHandler = std::function<CommandOutcome(CommandContext&, const Invoke&)>;

// The handlers of the command names, filled once at start by each subsystem's
// registration function.
class CommandRegistry {
 public:
  void add(std::string_view name, CommandHandler h);
  const CommandHandler* find(std::string_view name) const;
  // Names of the command table that have no handler in this build.
  std::vector<std::string> unavailable() const;

 private:
  std::unordered_map<std::string, CommandHandler> handlers_;
};

// The registry with every subsystem's handlers (built once).
const CommandRegistry& command_registry();

// Routes one call: exact-name match against the command table; an unknown name
// answers the plain text "Command {name} not found".
CommandOutcome dispatch(CommandContext& ctx, const Invoke& inv);
// The app-lock gate: the refusal to answer with, or nullopt when the call may
// run. Commands and the shell's own operations alike pass it.
std::optional<CommandOutcome> gate_refusal(AppState& state, const std::string& name);
// The gate and then the dispatcher: what the shell and the bridge call.
CommandOutcome invoke_command(CommandContext& ctx, const Invoke& inv);
