#pragma once
#include <mutex>
#include <string>
#include <vector>

#include "domain/platform/platform_preference_service.h"

// Records what the core asked of the platform; each operation can be told to fail.
class FakePlatformPreferenceService final : public PlatformPreferenceService {
 public:
  PortResult<PortOk> set_launch_at_startup(bool enabled) override;
  PortResult<PortOk> ensure_notification_permission() override;
  PortResult<PortOk> send_local_notification(const std::string& title, const std::string& body) override;

  std::mutex m;
  std::vector<bool> launch_calls;
  std::vector<std::pair<std::string, std::string>> notifications;
  int permission_calls = 0;
  std::string fail_launch;      // non-empty: set_launch_at_startup fails with this text
  std::string fail_permission;  // non-empty: ensure_notification_permission fails
  std::string fail_notify;
};
