/*
 * Each method takes the mutex so tests can read the records from other threads, and fails with the
 * configured text when its fail string is non-empty.
 */
#include "fake_platform.h"

PortResult<PortOk> FakePlatformPreferenceService::set_launch_at_startup(bool enabled) {
  std::lock_guard<std::mutex> l(m);
  launch_calls.push_back(enabled);
  if (!fail_launch.empty()) return PortError{fail_launch};
  return PortOk{};
}

PortResult<PortOk> FakePlatformPreferenceService::ensure_notification_permission() {
  std::lock_guard<std::mutex> l(m);
  ++permission_calls;
  if (!fail_permission.empty()) return PortError{fail_permission};
  return PortOk{};
}

PortResult<PortOk> FakePlatformPreferenceService::send_local_notification(const std::string& title,
                                                                          const std::string& body) {
  std::lock_guard<std::mutex> l(m);
  // The failure check comes before the record, so notifications lists only sends that succeeded,
  // whereas launch calls are recorded even when they fail.
  if (!fail_notify.empty()) return PortError{fail_notify};
  notifications.emplace_back(title, body);
  return PortOk{};
}
