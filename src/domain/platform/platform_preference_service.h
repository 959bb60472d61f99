#pragma once
#include <nlohmann/json.hpp>
#include <string>

#include "domain/platform/secure_secret_store.h"

// Launch at login and desktop notifications.
class PlatformPreferenceService {
 public:
  virtual ~PlatformPreferenceService() = default;
  virtual PortResult<PortOk> set_launch_at_startup(bool enabled) = 0;
  virtual PortResult<PortOk> ensure_notification_permission() = 0;
  virtual PortResult<PortOk> send_local_notification(const std::string& title, const std::string& body) = 0;
};

// What the desktop build supports; constants handed to the interface at start.
nlohmann::ordered_json platform_capabilities_json();
