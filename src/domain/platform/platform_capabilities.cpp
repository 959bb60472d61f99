/*
 * Builds the fixed capability map as an ordered JSON object, so keys keep insertion order; every
 * value is a constant boolean.
 */
#include "domain/platform/platform_preference_service.h"

nlohmann::ordered_json platform_capabilities_json() {
  nlohmann::ordered_json j;
  j["systemTray"] = true;
  j["launchAtStartup"] = true;
  j["backgroundLongRunningJobs"] = true;
  j["localNotifications"] = true;
  j["fileSystemExport"] = true;
  j["shareSheet"] = false;
  j["biometricAuth"] = false;
  j["messagingTransportReceiveBackground"] = false;
  j["windowCloseBehavior"] = true;
  return j;
}
