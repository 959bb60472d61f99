#pragma once
#include "commands/command_context.h"

// The queue worker as the window and exit commands see it.
bool worker_running(CommandContext& ctx);
// Tells the worker to stop and waits for its thread; later calls return at once.
void shutdown_worker(CommandContext& ctx);
