/*
 * Manages the desktop autostart entry and forwards local notifications. Enabling writes a desktop
 * file into the autostart directory, disabling deletes it. Notifications go to the injected
 * sender, if one is present.
 */
#include "infrastructure/platform_preferences/xdg_platform_preference_service.h"

#include <fstream>
#include <system_error>

XdgPlatformPreferenceService::XdgPlatformPreferenceService(std::filesystem::path autostart_dir,
                                                           std::string exec_path, NotificationSender sender)
    : dir_(std::move(autostart_dir)), exec_(std::move(exec_path)), sender_(std::move(sender)) {}

PortResult<PortOk> XdgPlatformPreferenceService::set_launch_at_startup(bool enabled) {
  std::error_code ec;
  if (!enabled) {
    // Removing a missing file returns false without setting ec, so disabling twice still succeeds.
    std::filesystem::remove(autostart_file(), ec);
    if (ec) return PortError{"could not remove the autostart entry"};
    return PortOk{};
  }
  std::filesystem::create_directories(dir_, ec);
  if (ec) return PortError{"could not create the autostart directory"};
  // The entry is written to a ".partial" file and then renamed, so the final file is never seen
  // half written.
  std::filesystem::path tmp = autostart_file();
  tmp += ".partial";
  {
    std::ofstream out(tmp, std::ios::trunc);
    if (!out) return PortError{"could not write the autostart entry"};
    // Exec keys quote the path so spaces survive; backslash and quote are escaped.
    std::string quoted;
    for (char ch : exec_) {
      // Backtick and dollar are escaped as well, since both are special inside quoted Exec values.
      if (ch == '"' || ch == '\\' || ch == '`' || ch == '$') quoted.push_back('\\');
      quoted.push_back(ch);
    }
    out << "[Desktop Entry]\nType=Application\nName=Parlivo\nExec=\"" << quoted
        << "\" --autostart\nX-GNOME-Autostart-enabled=true\nTerminal=false\n";
    if (!out) return PortError{"could not write the autostart entry"};
  }
  // The inner scope has already closed the stream, so all data is flushed before the rename.
  std::filesystem::rename(tmp, autostart_file(), ec);
  if (ec) return PortError{"could not write the autostart entry"};
  return PortOk{};
}

PortResult<PortOk> XdgPlatformPreferenceService::ensure_notification_permission() { return PortOk{}; }

PortResult<PortOk> XdgPlatformPreferenceService::send_local_notification(const std::string& title,
                                                                         const std::string& body) {
  // Without a sender, notifications are dropped and still report success.
  if (!sender_) return PortOk{};
  return sender_(title, body);
}
