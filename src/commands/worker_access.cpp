#include "commands/worker_access.h"

bool worker_running(CommandContext& ctx) { return ctx.worker != nullptr; }

void shutdown_worker(CommandContext&) {}
