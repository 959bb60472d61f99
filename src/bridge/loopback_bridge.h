#pragma once
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "bridge/headless_window.h"
#include "bridge/http_front.h"
#include "bridge/browser_dialogs.h"
#include "bridge/late_saves.h"
#include "commands/command_context.h"
#include "commands/invoke.h"

struct EmbeddedAsset;

// The core behind a token-guarded HTTP server on 127.0.0.1, for browser tests
// and scripted checks. Never part of the desktop executable.
class CommandExecutor;

class LoopbackBridge {
 public:
  // Commands run on the executor's threads (inline on the request's thread
  // when none is given); the request waits for their answer. With browser
  // dialogs, saves land in the download directory and open dialogs ask the
  // page for a file; otherwise only queued answers are given.
  LoopbackBridge(AppState& state, QueueWorkerControl* worker, CommandExecutor* commands = nullptr,
                 HttpLimits limits = {}, std::optional<BridgeDialogs::Paths> browser_dialogs = std::nullopt);
  ~LoopbackBridge();

  // Binds 127.0.0.1 (port 0 picks a free one); returns the bound port or -1.
  int bind(int port);
  // Serves until stop() is called.
  void serve();
  void stop();
  std::string address() const;  // http://127.0.0.1:PORT/?token=TOKEN
  const std::string& token() const { return token_; }
  HeadlessWindow& window() { return window_; }
  ScriptedDialogs& dialogs() { return dialogs_.scripted(); }
  BridgeDialogs& browser_dialogs() { return dialogs_; }

 private:
  std::optional<HttpResponse> screen(const HttpRequest& req) const;
  void handle(const HttpRequest& req, HttpResponse& res);
  bool authorised(const HttpRequest& req, bool allow_query) const;
  void serve_asset(const HttpRequest& req, HttpResponse& res);
  void invoke(const HttpRequest& req, HttpResponse& res);
  void queue_dialog_answers(const HttpRequest& req, HttpResponse& res);
  void dialog_route(const HttpRequest& req, HttpResponse& res);
  void late_saves_route(HttpResponse& res);
  CommandOutcome shell_operation(const Invoke& inv);
  CommandOutcome run_command(const Invoke& inv, std::vector<std::filesystem::path>& saved);
  bool host_allowed(const std::string& host) const;
  bool origin_allowed(const std::string& origin) const;
  // The decompressed bytes of an asset, made once (the page with the bridge
  // script in it); nullptr when the embedded data is damaged.
  std::shared_ptr<const std::string> plain_asset(const EmbeddedAsset& asset, bool is_page);

  AppState& state_;
  QueueWorkerControl* worker_;
  CommandExecutor* commands_;
  BridgeDialogs dialogs_;
  LateSaves late_saves_;
  HeadlessWindow window_;
  std::string token_;
  int port_ = -1;
  std::mutex cache_m_;
  std::unordered_map<const EmbeddedAsset*, std::shared_ptr<const std::string>> plain_cache_;
  std::unique_ptr<HttpFront> front_;
};
