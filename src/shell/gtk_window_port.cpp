/*
 * Implements the window operations that commands call from their own threads. Each GTK call runs
 * on the event loop's thread through run_on_main_thread, and the lambda fills a local result
 * before the call returns. window_ is cleared by forget_window once the window is destroyed, so
 * every step that touches it checks for null first.
 */
#include "shell/gtk_window_port.h"

#include "shell/main_thread.h"

// Commands call these from the command threads: each step runs on the event
// loop's thread, where the window lives.

PortResult<PortOk> GtkWindowPort::hide_main_window() {
  PortResult<PortOk> out = PortOk{};
  run_on_main_thread([&] {
    if (!window_) {
      out = PortError{"window not found"};
      return;
    }
    gtk_widget_hide(GTK_WIDGET(window_));
  });
  return out;
}

void GtkWindowPort::restore_main_window() {
  run_on_main_thread([&] {
    if (!window_) return;
    // Deiconify, show and present run in this order, so a minimized or hidden window both comes
    // back and takes focus.
    gtk_window_deiconify(window_);
    gtk_widget_show(GTK_WIDGET(window_));
    gtk_window_present(window_);
  });
}

std::string GtkWindowPort::window_state() {
  std::string out;
  run_on_main_thread([&] {
    // A null or unshown window counts as "hidden" before the minimized checks are looked at.
    if (!window_ || !gtk_widget_get_visible(GTK_WIDGET(window_))) {
      out = "hidden";
      return;
    }
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
    bool iconified = gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED);
    // Either the GDK state bit or the flag kept from window-state events marks the window
    // minimized. Otherwise it is "visible".
    out = (iconified || minimized_) ? "minimized" : "visible";
  });
  return out;
}

void GtkWindowPort::exit_app(int code) {
  run_on_main_thread([&] { exit_(code); });
}

bool GtkWindowPort::open_url(const std::string& url) {
  bool ok = false;
  run_on_main_thread([&] {
    GError* err = nullptr;
    // The error text is dropped; callers only see the boolean.
    ok = g_app_info_launch_default_for_uri(url.c_str(), nullptr, &err);
    if (err) g_error_free(err);
  });
  return ok;
}
