#pragma once
#include <gtk/gtk.h>

#include <functional>

#include "domain/shell/shell_port.h"

// The main window as the commands see it. Callable from any thread: the
// work is done on the event loop's thread.
class GtkWindowPort final : public WindowPort {
 public:
  GtkWindowPort(GtkWindow* window, std::function<void(int)> exit_app) : window_(window), exit_(std::move(exit_app)) {}

  PortResult<PortOk> hide_main_window() override;
  void restore_main_window() override;
  std::string window_state() override;
  void exit_app(int code) override;
  bool open_url(const std::string& url) override;

  // Kept up to date from the window's state events.
  void set_minimized(bool m) { minimized_ = m; }
  // The window is gone (destroyed): later calls act on nothing.
  void forget_window() { window_ = nullptr; }

 private:
  GtkWindow* window_;
  std::function<void(int)> exit_;
  bool minimized_ = false;
};
