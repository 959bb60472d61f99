#pragma once
#include <filesystem>
#include <functional>

#include "domain/platform/platform_preference_service.h"

// Launch at login as an XDG autostart entry; notifications through the given
// sender (the desktop shell passes libnotify, the loopback bridge a quiet one).
class XdgPlatformPreferenceService final : public PlatformPreferenceService {
 public:
  using NotificationSender = std::function<PortResult<PortOk>(const std::string&, const std::string&)>;
  XdgPlatformPreferenceService(std::filesystem::path autostart_dir, std::string exec_path,
                               NotificationSender sender);

  PortResult<PortOk> set_launch_at_startup(bool enabled) override;
  PortResult<PortOk> ensure_notification_permission() override;
  PortResult<PortOk> send_local_notification(const std::string& title, const std::string& body) override;

  std::filesystem::path autostart_file() const { return dir_ / "com.tolvane.parlivo.desktop"; }

 private:
  std::filesystem::path dir_;
  std::string exec_;
  NotificationSender sender_;
};
