#pragma once
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <functional>
#include <string>

#include "application/background/background_service.h"

// The tray icon "parlivo-main" with its menu: open, status (disabled), quit.
class Tray {
 public:
  Tray(std::string icon_dir, std::function<void()> on_open, std::function<void()> on_quit);
  ~Tray();
  Tray(const Tray&) = delete;
  Tray& operator=(const Tray&) = delete;

  // Creates the icon once; a second call only refreshes it.
  void install(const TrayPresentation& p);
  // Replaces the menu and the tooltip; nothing happens before install.
  void refresh(const TrayPresentation& p);
  bool installed() const { return indicator_ != nullptr; }

 private:
  GtkWidget* build_menu(const TrayPresentation& p);
  std::string icon_dir_;
  std::function<void()> on_open_, on_quit_;
  AppIndicator* indicator_ = nullptr;
};
