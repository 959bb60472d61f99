/*
 * Builds and keeps the application indicator for the tray. install creates it once, and refresh
 * swaps in a freshly built menu and title from a TrayPresentation. Menu items call back into the
 * stored open and quit functions through pointers to those members, so the Tray must outlive the
 * menus it builds.
 */
#include "shell/tray.h"

namespace {

// Shared by both items: the user data points to the std::function to run.
void on_open_item(GtkMenuItem*, gpointer self) { (*static_cast<std::function<void()>*>(self))(); }

}  // namespace

Tray::Tray(std::string icon_dir, std::function<void()> on_open, std::function<void()> on_quit)
    : icon_dir_(std::move(icon_dir)), on_open_(std::move(on_open)), on_quit_(std::move(on_quit)) {}

Tray::~Tray() {
  if (indicator_) g_object_unref(indicator_);
}

GtkWidget* Tray::build_menu(const TrayPresentation& p) {
  GtkWidget* menu = gtk_menu_new();
  GtkWidget* open = gtk_menu_item_new_with_label(p.open_label.c_str());
  gtk_widget_set_name(open, "parlivo-tray-open");
  g_signal_connect(open, "activate", G_CALLBACK(on_open_item), &on_open_);
  GtkWidget* status = gtk_menu_item_new_with_label(p.status_label.c_str());
  gtk_widget_set_name(status, "parlivo-tray-status");
  // Shown only as a label; it cannot be activated.
  gtk_widget_set_sensitive(status, FALSE);
  GtkWidget* quit = gtk_menu_item_new_with_label(p.quit_label.c_str());
  gtk_widget_set_name(quit, "parlivo-tray-quit");
  g_signal_connect(quit, "activate", G_CALLBACK(on_open_item), &on_quit_);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), open);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), status);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), quit);
  gtk_widget_show_all(menu);
  // Secondary activation of the icon then behaves like the open item; before install there is no
  // indicator to set it on.
  if (indicator_) app_indicator_set_secondary_activate_target(indicator_, open);
  return menu;
}

void Tray::install(const TrayPresentation& p) {
  if (indicator_) return refresh(p);
  indicator_ = app_indicator_new_with_path("parlivo-main", "parlivo", APP_INDICATOR_CATEGORY_APPLICATION_STATUS,
                                           icon_dir_.c_str());
  app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
  refresh(p);
}

void Tray::refresh(const TrayPresentation& p) {
  if (!indicator_) return;
  // A new menu is built on every refresh, replacing the previous one on the indicator.
  app_indicator_set_menu(indicator_, GTK_MENU(build_menu(p)));
  app_indicator_set_title(indicator_, p.tooltip.c_str());  // the tooltip of status-notifier hosts
}
