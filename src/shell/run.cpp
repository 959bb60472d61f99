/*
 * Starts the desktop application and runs its event loop until ShellApp::exit quits it. The order
 * is: one instance, then GTK and notifications, then the core, then window, window port and
 * dialogs, then tray. The port and dialogs need app.window, and the tray needs the core's state.
 * After gtk_main returns, it stops the worker, drops the tray and destroys any remaining window.
 * It returns the code that ShellApp::exit stored.
 */
#include "shell/run.h"

#include <glib-unix.h>
#include <gtk/gtk.h>

#include <cstring>
#include <iostream>
#include <thread>

#include "application/background/background_service.h"
#include "shell/app_icon.h"
#include "shell/gtk_dialogs.h"
#include "shell/gtk_window_port.h"
#include "shell/main_window.h"
#include "shell/notifications.h"
#include "shell/shell_app.h"
#include "shell/single_instance.h"
#include "shell/test_hook.h"
#include "shell/tray.h"

namespace {

std::string executable_path() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  // Falls back to the bare name when /proc/self/exe cannot be read.
  return ec ? std::string("parlivo") : p.string();
}

gboolean on_signal(gpointer) {
  shell_app().exit(0);
  // The source stays installed. A repeated signal only overwrites the exit code, since
  // ShellApp::exit does the rest once.
  return G_SOURCE_CONTINUE;
}

int failed(const std::string& text) {
  std::cerr << "Parlivo failed to start: " << text << "\n";
  return 1;
}

}  // namespace

int run(int argc, char** argv) {
  bool memory_secrets = false;
  // The flag may sit anywhere among the arguments.
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--memory-secrets") == 0) memory_secrets = true;

  // A second launch hands over to the running instance and ends.
  SingleInstance instance;
  if (!instance.acquire()) {
    // Up to 50 tries 200 ms apart, about ten seconds, before giving up. The second launch exits
    // with 0 either way.
    for (int attempt = 0; attempt < 50; ++attempt) {
      if (instance.hand_over()) return 0;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the first one may still be starting
    }
    std::cerr << "Parlivo is already running but did not answer.\n";
    return 0;
  }

  // Checked only after the instance test, so a handing-over launch never opens the display.
  if (!gtk_init_check(&argc, &argv)) return failed("cannot open the display");
  init_notifications();

  ShellApp& app = shell_app();
  StartOptions opts;
  opts.memory_secrets = memory_secrets;
  opts.exec_path = executable_path();
  opts.notify = send_desktop_notification;
  auto core = start_core(opts);
  if (!core.ok()) return failed(core.error().display());
  app.core = std::move(core).value();
  // The tray menu's texts follow the saved locale. The event may come from any
  // thread, the tray lives on the event loop's.
  app.state().events.on_preferences_saved([](AppState&) {
    // g_idle_add moves the refresh onto the loop's thread. The callback captures nothing and
    // reaches the app through shell_app().
    g_idle_add(
        [](gpointer) -> gboolean {
          shell_app().refresh_tray();
          return G_SOURCE_REMOVE;
        },
        nullptr);
  });

  GdkPixbuf* icon = load_app_icon();
  gtk_window_set_default_icon(icon);
  create_main_window(app);
  // Created after create_main_window has set app.window. Exit goes through ShellApp::exit so the
  // worker is stopped first.
  app.window_port = std::make_unique<GtkWindowPort>(app.window, [&app](int code) { app.exit(code); });
  app.dialogs = std::make_unique<GtkDialogs>(app.window);

  BackgroundService bg{app.state()};
  auto presentation = bg.tray_presentation();
  // On failure, the worker that start_core already started is stopped before reporting.
  if (!presentation.ok()) {
    g_object_unref(icon);
    app.shutdown_worker();
    return failed(presentation.error().display());
  }
  auto icon_dir = SingleInstance::runtime_dir() / "icons";
  // The icon is written to the runtime directory before the tray is built from that path, and the
  // pixbuf is released afterwards.
  write_tray_icon(icon, icon_dir);
  g_object_unref(icon);
  app.tray = std::make_unique<Tray>(
      icon_dir.string(), [&app] { app.restore_main_window(); },
      [&app] {
        BackgroundService quit_bg{app.state()};
        (void)quit_bg.record_lifecycle_event("desktop.shutdown_requested");
        app.shutdown_worker();
        app.exit(0);
      });
  app.tray->install(presentation.value());

  // Listening starts only once the window exists, because a hand-over restores it.
  instance.listen([&app] { app.restore_main_window(); });
  start_test_hook(app);
  g_unix_signal_add(SIGINT, on_signal, nullptr);
  g_unix_signal_add(SIGTERM, on_signal, nullptr);

  gtk_main();

  // The worker is stopped on the way out, whatever ended the loop.
  app.shutdown_worker();
  int code = app.exit_code;
  // The tray is dropped before the window is destroyed.
  app.tray.reset();
  if (app.window) gtk_widget_destroy(GTK_WIDGET(app.window));
  return code;
}
