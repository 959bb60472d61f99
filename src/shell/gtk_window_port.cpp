#include "shell/gtk_window_port.h"

PortResult<PortOk> GtkWindowPort::hide_main_window() {
  if (!window_) return PortError{"window not found"};
  gtk_widget_hide(GTK_WIDGET(window_));
  return PortOk{};
}

void GtkWindowPort::restore_main_window() {
  if (!window_) return;
  gtk_window_deiconify(window_);
  gtk_widget_show(GTK_WIDGET(window_));
  gtk_window_present(window_);
}

std::string GtkWindowPort::window_state() {
  if (!window_ || !gtk_widget_get_visible(GTK_WIDGET(window_))) return "hidden";
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
  bool iconified = gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED);
  return (iconified || minimized_) ? "minimized" : "visible";
}

bool GtkWindowPort::open_url(const std::string& url) {
  GError* err = nullptr;
  bool ok = g_app_info_launch_default_for_uri(url.c_str(), nullptr, &err);
  if (err) g_error_free(err);
  return ok;
}
