#pragma once
#include <optional>
#include <string>
#include <vector>

#include "application/core/app_state.h"
#include "common/strict_json.h"

// In-app campaign notifications and their desktop counterparts.
struct AppNotificationDto {
  std::string id;
  std::string event_type;
  std::string campaign_id;
  std::string campaign_name;
  int64_t successful_count = 0;
  int64_t failed_count = 0;
  int64_t occurred_at = 0;
  std::optional<int64_t> read_at;
};
ojson to_json(const AppNotificationDto& n);

struct AppNotificationPage {
  std::vector<AppNotificationDto> data;
  int64_t unread = 0;
  int64_t total = 0;
  int64_t page = 1;
  int64_t page_size = 20;
};
ojson to_json(const AppNotificationPage& p);

// Records an event once per campaign, run and type, on a connection the caller
// holds. Nothing when already recorded or the campaign is missing or archived.
// Throws DbError.
std::optional<AppNotificationDto> record_campaign_notification(Connection& c, const std::string& campaign_id,
                                                               const std::string& event_type, int64_t successful,
                                                               int64_t failed, int64_t occurred_at);

// The desktop title and body of an event in the given locale.
std::pair<std::string, std::string> notification_texts(const AppNotificationDto& n, const std::string& locale);

namespace NotificationService {
Result<AppNotificationPage> list(AppState& state, int64_t page, int64_t page_size);
Result<void> mark_read(AppState& state, const std::string& notification_id);
Result<void> mark_all_read(AppState& state);
Result<void> clear_all(AppState& state);
void record_campaign_started(AppState& state, const std::string& campaign_id, int64_t occurred_at);
Result<int64_t> emit_due_campaign_reminders(AppState& state, int64_t now);
// Shows the notifications on the desktop when the user has switched them on;
// never fails. The caller must not hold the connection mutex.
void deliver_desktop(AppState& state, const std::vector<AppNotificationDto>& notifications);
}  // namespace NotificationService
