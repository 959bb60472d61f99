#pragma once
#include <stdexcept>
#include <string>

#include "commands/registry.h"

// One command through the command surface, as the interface calls it; a
// benchmark stops on a failure instead of timing an error.
inline ojson bench_call(CommandContext& ctx, const std::string& command, const ojson& args) {
  Invoke inv;
  inv.command = command;
  inv.args = args;
  CommandOutcome out = invoke_command(ctx, inv);
  if (!out.is_ok()) throw std::runtime_error(command + ": " + out.value.dump() + out.text);
  return std::move(out.value);
}
