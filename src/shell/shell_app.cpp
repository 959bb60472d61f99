/*
 * Holds the single process-wide ShellApp and the steps that cut across its parts. It builds
 * command contexts from the core and the helper objects, ends the loop once with the latest exit
 * code, forwards window restores to the port, and refreshes the tray from the background service.
 */
#include "shell/shell_app.h"

#include "application/background/background_service.h"
#include "commands/worker_access.h"
#include "shell/gtk_dialogs.h"
#include "shell/gtk_window_port.h"
#include "shell/tray.h"

ShellApp& shell_app() {
  // A function-local static, created on first use and shared by every caller, including callbacks
  // that hold no app pointer.
  static ShellApp app;
  return app;
}

CommandContext ShellApp::context() {
  // The dialogs and window port are null until run creates them.
  return CommandContext{*core.state, ShellServices{dialogs.get(), window_port.get()}, core.worker.get()};
}

void ShellApp::exit(int code) {
  exit_code = code;
  // The latest code is kept, but the worker stop and the loop quit happen only once.
  if (exiting) return;
  exiting = true;
  shutdown_worker();
  gtk_main_quit();
}

void ShellApp::restore_main_window() {
  if (window_port) window_port->restore_main_window();
}

void ShellApp::refresh_tray() {
  // Does nothing before the tray or the core's state exists.
  if (!tray || !core.state) return;
  BackgroundService bg{*core.state};
  auto p = bg.tray_presentation();
  if (p.ok()) tray->refresh(p.value());
}

void ShellApp::shutdown_worker() {
  if (!core.state) return;
  CommandContext ctx = context();
  ::shutdown_worker(ctx);
}
