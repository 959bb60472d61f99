#pragma once
#include <atomic>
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
class LoopbackBridge {
 public:
  LoopbackBridge(AppState& state, QueueWorkerControl* worker);
  ~LoopbackBridge();

  // Binds 127.0.0.1 (port 0 picks a free one); returns the bound port or -1.
  int bind(int port);
  // Serves until stop() is called; returns at once if stop() came first.
  void serve();
  void stop();
  std::string address() const;  // http://127.0.0.1:PORT/?token=TOKEN
  const std::string& token() const { return token_; }
  HeadlessWindow& window() { return window_; }

 private:
  CommandOutcome shell_operation(const Invoke& inv);
  bool host_allowed(const std::string& host) const;
  bool origin_allowed(const std::string& origin) const;

  AppState& state_;
  QueueWorkerControl* worker_;
  ScriptedDialogs dialogs_;
  HeadlessWindow window_;
  std::unique_ptr<httplib::Server> server_;
  std::string token_;
  int port_ = -1;
  std::atomic<bool> stop_requested_{false};
  std::atomic<bool> serving_{false};
};
