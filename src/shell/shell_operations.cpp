/*
 * Answers the page's shell operations by matching the full command string, with one branch per
 * operation, and wraps each answer in a CommandOutcome. An unmatched command gets a plain message
 * naming it. The window queries call GTK on app.window directly, while open_url and the visibility
 * checks go through the window port.
 */
#include "shell/shell_operations.h"

#include "domain/shell/app_config.h"
#include "domain/shell/url_allowlist.h"
#include "shell/gtk_window_port.h"
#include "shell/shell_app.h"

CommandOutcome run_shell_operation(ShellApp& app, const std::string& command, const ojson& args) {
  if (command == "plugin:opener|open_url") {
    auto url = args.find("url");
    // A missing or non-string url is refused before the allow list is consulted.
    if (url == args.end() || !url->is_string()) return CommandOutcome::plain("invalid args `url` for command `open_url`");
    // The allow list is checked here too, because the page can call this operation directly, not
    // only through a link.
    if (!opener_url_allowed(url->get<std::string>()))
      return CommandOutcome::plain("Not allowed to open url " + url->get<std::string>());
    if (!app.window_port->open_url(url->get<std::string>()))
      return CommandOutcome::plain("the address could not be opened");
    return CommandOutcome::ok(nullptr);
  }
  if (command == "plugin:app|version") return CommandOutcome::ok(PARLIVO_VERSION);
  if (command == "plugin:app|name") return CommandOutcome::ok(app_config::kProductName);
  if (command == "plugin:app|identifier") return CommandOutcome::ok(app_config::kIdentifier);
  // window_state yields "hidden", "minimized" or "visible", so a minimized window still counts as
  // visible here.
  if (command == "plugin:window|is_visible") return CommandOutcome::ok(app.window_port->window_state() != "hidden");
  if (command == "plugin:window|is_minimized")
    return CommandOutcome::ok(app.window_port->window_state() == "minimized");
  if (command == "plugin:window|is_focused") return CommandOutcome::ok(bool(gtk_window_is_active(app.window)));
  if (command == "plugin:window|title") return CommandOutcome::ok(gtk_window_get_title(app.window));
  // Both sizes report the same logical GTK size in device pixels: an 800×600 window at scale 2
  // gives 1600×1200.
  if (command == "plugin:window|inner_size" || command == "plugin:window|outer_size") {
    int w = 0, h = 0;
    gtk_window_get_size(app.window, &w, &h);
    int scale = gtk_widget_get_scale_factor(GTK_WIDGET(app.window));
    return CommandOutcome::ok(ojson{{"width", w * scale}, {"height", h * scale}});
  }
  if (command == "plugin:window|scale_factor")
    return CommandOutcome::ok(gtk_widget_get_scale_factor(GTK_WIDGET(app.window)));
  // Notification permission is always reported as granted.
  if (command == "plugin:notification|is_permission_granted") return CommandOutcome::ok(true);
  if (command == "plugin:notification|request_permission") return CommandOutcome::ok("granted");
  return CommandOutcome::plain(command + " is not available in this shell");
}
