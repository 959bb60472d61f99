#pragma once
#include <memory>
#include <string>

#include "bridge/headless_window.h"
#include "bridge/scripted_dialogs.h"
#include "commands/command_context.h"
#include "commands/invoke.h"

namespace httplib {
class Server;
}

// The core behind a token-guarded HTTP server on 127.0.0.1, for browser tests
// and scripted checks. Never part of the desktop executable.
class CommandExecutor;

class LoopbackBridge {
 public:
  // Commands run on the executor's threads (inline on the request's thread
  // when none is given); the request waits for their answer.
  LoopbackBridge(AppState& state, QueueWorkerControl* worker, CommandExecutor* commands = nullptr);
  ~LoopbackBridge();

  // Binds 127.0.0.1 (port 0 picks a free one); returns the bound port or -1.
  int bind(int port);
  // Serves until stop() is called.
  void serve();
  void stop();
  std::string address() const;  // http://127.0.0.1:PORT/?token=TOKEN
  const std::string& token() const { return token_; }
  HeadlessWindow& window() { return window_; }

 private:
  CommandOutcome shell_operation(const Invoke& inv);
  CommandOutcome run_command(const Invoke& inv);
  bool host_allowed(const std::string& host) const;
  bool origin_allowed(const std::string& origin) const;

  AppState& state_;
  QueueWorkerControl* worker_;
  CommandExecutor* commands_;
  ScriptedDialogs dialogs_;
  HeadlessWindow window_;
  std::unique_ptr<httplib::Server> server_;
  std::string token_;
  int port_ = -1;
};
