#pragma once
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>

#include "app/startup.h"
#include "commands/command_context.h"

class GtkWindowPort;
class GtkDialogs;
class Tray;

// Everything the running desktop application holds. Lives on the GTK thread.
struct ShellApp {
  CoreRuntime core;
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  std::unique_ptr<GtkWindowPort> window_port;
  std::unique_ptr<GtkDialogs> dialogs;
  std::unique_ptr<Tray> tray;
  int exit_code = 0;
  bool exiting = false;

  AppState& state() { return *core.state; }
  CommandContext context();
  // Ends the event loop with this status (the worker is stopped on the way out).
  void exit(int code);
  // Unminimizes, shows and focuses the main window.
  void restore_main_window();
  // Recomputes the tray's texts; errors leave the old texts.
  void refresh_tray();
  // Stops the queue worker and waits for it (later calls return at once).
  void shutdown_worker();
};

ShellApp& shell_app();
