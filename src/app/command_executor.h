#pragma once
#include <functional>
#include <memory>

#include "common/executor.h"

// The threads that run commands for the desktop window and the loopback
// bridge, owned by the running core and joined at shutdown. Two lanes: the
// interactive one for ordinary commands, and one for the long commands (a
// remote check, a save dialog with an export) so that they never hold up a
// list or a save.
class CommandExecutor {
 public:
  static constexpr size_t kInteractiveThreads = 3;
  static constexpr size_t kBackgroundThreads = 2;

  CommandExecutor(size_t interactive = kInteractiveThreads, size_t background = kBackgroundThreads)
      : interactive_(interactive), background_(background) {}

  // Queues one command's work; false when the executor no longer takes work
  // (the application is stopping), and then the task is not run.
  bool submit(bool background, std::function<void()> task) {
    return (background ? background_ : interactive_).submit(std::move(task));
  }

  // Stops taking work; on_drained is called once when both lanes have finished
  // what they had (see Executor::close for the thread it runs on).
  void close(std::function<void()> on_drained = nullptr);
  bool drained() const { return interactive_.drained() && background_.drained(); }
  // Lets the queued and running commands finish and joins the threads.
  void shutdown() {
    interactive_.shutdown();
    background_.shutdown();
  }

 private:
  Executor interactive_;
  Executor background_;
};

// The answer given when the executor refused a command because the
// application is stopping.
inline constexpr const char* kShuttingDownText = "the application is shutting down";
