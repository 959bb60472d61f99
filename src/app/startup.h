#pragma once
#include <functional>
#include <memory>
#include <string>

#include "application/core/app_state.h"
#include "common/result.h"

// Where the application keeps its files, from the XDG variables and HOME.
struct ResolvedDirs {
  AppPaths app;
  std::filesystem::path autostart_dir;
};
ResolvedDirs resolve_dirs();

struct StartOptions {
  bool memory_secrets = false;
  std::string exec_path;  // written into the autostart entry
  std::function<PortResult<PortOk>(const std::string&, const std::string&)> notify;  // desktop notifications
  std::shared_ptr<const Clock> clock;  // defaults to the system clock
};

class QueueWorkerControl;

// The core as one running unit: the shared state and the queue worker. The
// worker is declared last so it stops before the state goes away.
struct CoreRuntime {
  std::unique_ptr<AppState> state;
  std::unique_ptr<QueueWorkerControl> worker;

  CoreRuntime();
  CoreRuntime(CoreRuntime&&) noexcept;
  CoreRuntime& operator=(CoreRuntime&&) noexcept;
  ~CoreRuntime();
};

// Resolves the directories, opens and migrates the database, creates the
// secret store and the platform service, builds the shared state, runs the
// start-up recovery and then starts the queue worker.
Result<CoreRuntime> start_core(const StartOptions& opts);
