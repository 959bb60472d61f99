#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// One named filter of a file dialog, e.g. {"CSV", {"csv"}}.
struct DialogFilter {
  std::string name;
  std::vector<std::string> extensions;
};

// Native file dialogs. Each call blocks until the user answers; nullopt means cancelled.
class DialogPort {
 public:
  virtual ~DialogPort() = default;
  virtual std::optional<std::filesystem::path> open_file(const DialogFilter& filter) = 0;
  virtual std::optional<std::filesystem::path> save_file(const std::string& suggested_name,
                                                         const DialogFilter& filter) = 0;
  virtual std::optional<std::filesystem::path> pick_folder() = 0;
};

// The window of the desktop shell, as commands see it.
class WindowPort {
 public:
  virtual ~WindowPort() = default;
  virtual void show_main_window() = 0;  // unminimize, show, focus
  virtual void hide_main_window() = 0;
  virtual std::string window_state() = 0;  // "visible", "hidden" or "minimized"
  virtual bool system_tray_available() = 0;
  virtual void exit_app(int code) = 0;
  // Opens an address in the default browser; false when it is not allowed.
  virtual bool open_url(const std::string& url) = 0;
};

// What the running shell offers to commands: the application handle.
struct ShellServices {
  DialogPort* dialogs = nullptr;
  WindowPort* window = nullptr;
};
