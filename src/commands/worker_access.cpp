#include "commands/worker_access.h"

#include "application/background/queue_worker.h"

bool worker_running(CommandContext& ctx) { return ctx.worker != nullptr && ctx.worker->running(); }

void shutdown_worker(CommandContext& ctx) {
  // Work still running (a sync pass on a command or the worker) winds down first.
  ctx.state.stopping = true;
  if (ctx.worker) ctx.worker->shutdown();
}
