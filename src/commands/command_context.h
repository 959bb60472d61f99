#pragma once
#include "application/core/app_state.h"
#include "domain/shell/shell_port.h"

class QueueWorkerControl;

// What a command receives besides its JSON arguments.
struct CommandContext {
  AppState& state;
  ShellServices shell;
  QueueWorkerControl* worker = nullptr;  // registered once the worker has started
};
