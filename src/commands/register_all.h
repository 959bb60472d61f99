#pragma once
class CommandRegistry;

// Fills the registry with every subsystem's command handlers.
void register_all_commands(CommandRegistry& r);
