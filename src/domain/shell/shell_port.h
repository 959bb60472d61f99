#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "domain/platform/secure_secret_store.h"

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
  // Hides the main window; the error carries the window toolkit's text.
  virtual PortResult<PortOk> hide_main_window() = 0;
  // Unminimizes, shows and focuses the main window, in that order; each step's
  // failure is passed over and nothing happens when there is no main window.
  virtual void restore_main_window() = 0;
  // "visible", "hidden" or "minimized".
  virtual std::string window_state() = 0;
  // Ends the event loop; the process exits with the code.
  virtual void exit_app(int code) = 0;
  // Opens an address with the system's default handler (no allow-list here:
  // callers check the address first); false when it could not be opened.
  virtual bool open_url(const std::string& url) = 0;
};

// What the running shell offers to commands: the application handle.
struct ShellServices {
  DialogPort* dialogs = nullptr;
  WindowPort* window = nullptr;
};
