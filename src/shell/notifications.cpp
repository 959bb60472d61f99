/*
 * Shows desktop notifications through libnotify and initialises it lazily. One mutex covers
 * initialisation and each send, so calls from several threads never overlap in init or show.
 */
#include "shell/notifications.h"

#include <libnotify/notify.h>

#include <mutex>

namespace {
std::mutex notify_mutex;
}

void init_notifications() {
  std::lock_guard lock(notify_mutex);
  if (!notify_is_initted()) notify_init("Parlivo");
}

PortResult<PortOk> send_desktop_notification(const std::string& title, const std::string& body) {
  std::lock_guard lock(notify_mutex);
  // If initialisation was never done or failed earlier, it is retried here; a second failure
  // becomes a PortError.
  if (!notify_is_initted() && !notify_init("Parlivo")) return PortError{"notifications are not available"};
  NotifyNotification* n = notify_notification_new(title.c_str(), body.c_str(), "com.tolvane.parlivo");
  GError* err = nullptr;
  bool shown = notify_notification_show(n, &err);
  // Released right after show; only the result of show is kept.
  g_object_unref(n);
  if (!shown) {
    // Uses the GError message when there is one, otherwise a generic text.
    std::string text = err ? err->message : "the notification could not be shown";
    if (err) g_error_free(err);
    return PortError{text};
  }
  return PortOk{};
}
