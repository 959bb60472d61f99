#pragma once
#include <functional>
#include <string>
#include <unordered_map>

#include "commands/command_context.h"
#include "commands/invoke.h"

using CommandHandler = std::function<CommandOutcome(CommandContext&, const Invoke&)>;

// How the edges run a command besides its handler.
struct CommandOptions {
  // The desktop window runs it off its event-loop thread (long file or network work).
  bool background = false;
  // It answers while the app lock is engaged (the lock screen's own commands).
  bool passes_lock = false;
};

// The handlers of the command names, filled once at start by each module's
// registration function (src/modules/).
class CommandRegistry {
 public:
  void add(std::string_view name, CommandHandler h, CommandOptions options = {});
  const CommandHandler* find(std::string_view name) const;
  CommandOptions options(std::string_view name) const;
  // Names of the command table that have no handler in this build.
  std::vector<std::string> unavailable() const;

 private:
  struct Entry {
    CommandHandler handler;
    CommandOptions options;
  };
  std::unordered_map<std::string, Entry> handlers_;
};

// The registry with every module's handlers. The modules layer builds it from
// the module list and hands it down with use_command_registry when it installs
// the modules (start-up, tests, benchmarks); before that it is empty, so every
// name answers as not available in this build.
const CommandRegistry& command_registry();
void use_command_registry(const CommandRegistry& registry);

// Routes one call: exact-name match against the command table; an unknown name
// answers the plain text "Command {name} not found".
CommandOutcome dispatch(CommandContext& ctx, const Invoke& inv);
// The gate and then the dispatcher: what the shell and the bridge call. Never
// throws: an exception escaping a handler answers INTERNAL_ERROR.
CommandOutcome invoke_command(CommandContext& ctx, const Invoke& inv);
