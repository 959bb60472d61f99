/*
 * Keeps the handlers of the fixed command table and routes calls to them. A registry is filled
 * with add, installed with use_command_registry, and read through command_registry by dispatch and
 * the gate.
 */
#include "commands/registry.h"

#include <atomic>
#include <stdexcept>

#include "commands/command_names.h"

namespace {
// Only a pointer is stored: the installed registry must outlive every call that reads it.
std::atomic<const CommandRegistry*> installed_registry{nullptr};
}  // namespace

// Before any registry is installed, every lookup sees an empty one.
const CommandRegistry& command_registry() {
  static const CommandRegistry empty;
  const CommandRegistry* r = installed_registry.load(std::memory_order_acquire);
  return r ? *r : empty;
}

void use_command_registry(const CommandRegistry& registry) {
  installed_registry.store(&registry, std::memory_order_release);
}

// A name outside command_names throws logic_error, so every registered handler answers a name of
// the table.
void CommandRegistry::add(std::string_view name, CommandHandler h, CommandOptions options) {
  bool known = false;
  for (auto n : command_names()) known = known || n == name;
  if (!known) throw std::logic_error("handler for a name outside the command table: " + std::string(name));
  handlers_[std::string(name)] = Entry{std::move(h), options};
}

const CommandHandler* CommandRegistry::find(std::string_view name) const {
  auto it = handlers_.find(std::string(name));
  return it == handlers_.end() ? nullptr : &it->second.handler;
}

// An unknown name gets default options, with passes_lock false, so the gate refuses it while the
// app is locked.
CommandOptions CommandRegistry::options(std::string_view name) const {
  auto it = handlers_.find(std::string(name));
  return it == handlers_.end() ? CommandOptions{} : it->second.options;
}

std::vector<std::string> CommandRegistry::unavailable() const {
  std::vector<std::string> out;
  for (auto n : command_names())
    if (!find(n)) out.emplace_back(n);
  return out;
}

// A name outside these length bounds skips the table scan and answers not found.
CommandOutcome dispatch(CommandContext& ctx, const Invoke& inv) {
  const std::string& name = inv.command;
  bool known = false;
  if (name.size() >= 8 && name.size() <= 39) {
    for (auto n : command_names()) {
      if (n == name) {
        known = true;
        break;
      }
    }
  }
  if (!known) return CommandOutcome::plain("Command " + name + " not found");
  // A name in the table with no handler is a service error, not "not found".
  if (const CommandHandler* h = command_registry().find(name)) return (*h)(ctx, inv);
  // A command of the table whose subsystem this build does not include yet.
  return CommandOutcome::service_error(AppError::internal("command " + name + " is not available in this build"));
}
