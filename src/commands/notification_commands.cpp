// In-app notification commands and the worker's notification hooks.
#include "app/register_jobs.h"
#include "application/notifications/notification_service.h"
#include "commands/args.h"
#include "commands/registry.h"

namespace {

// Reads the record "query" (type AppNotificationQuery) for page and pageSize; a record that cannot
// be read returns its own outcome before the service runs, and a read page is turned into JSON by
// respond.
CommandOutcome list_notifications(CommandContext& ctx, const Invoke& inv) {
  int64_t page = 0, page_size = 0;
  if (auto e = read_record(inv, "query", "AppNotificationQuery", {"page", "pageSize"}, [&](Record& r) {
        page = r.i64("page");
        page_size = r.i64("pageSize");
      }))
    return *e;
  return respond(NotificationService::list(ctx.state, page, page_size),
                 [](const AppNotificationPage& p) { return to_json(p); });
}

// The id comes from the notificationId member of the "input" record; an unreadable record answers
// before the service is reached.
CommandOutcome mark_notification_read(CommandContext& ctx, const Invoke& inv) {
  std::string id;
  if (auto e = read_record(inv, "input", "AppNotificationIdInput", {"notificationId"},
                           [&](Record& r) { id = r.str("notificationId"); }))
    return *e;
  return respond_void(NotificationService::mark_read(ctx.state, id));
}

// Takes no arguments: the call's arguments are ignored.
CommandOutcome mark_all_notifications_read(CommandContext& ctx, const Invoke&) {
  return respond_void(NotificationService::mark_all_read(ctx.state));
}

CommandOutcome clear_notifications(CommandContext& ctx, const Invoke&) {
  return respond_void(NotificationService::clear_all(ctx.state));
}

// Rebuilds a notification from the JSON the worker carries; a member that is absent takes an empty
// text or zero, so a partial record still yields a notification.
AppNotificationDto from_record(const jobs::NotificationRecord& j) {
  AppNotificationDto n;
  n.id = j.value("id", "");
  n.event_type = j.value("eventType", "");
  n.campaign_id = j.value("campaignId", "");
  n.campaign_name = j.value("campaignName", "");
  n.successful_count = j.value("successfulCount", int64_t{0});
  n.failed_count = j.value("failedCount", int64_t{0});
  n.occurred_at = j.value("occurredAt", int64_t{0});
  return n;
}

}  // namespace

// Each name must be in the command table or add throws. All four use default options, so none runs
// in the background and none passes the app lock.
void register_notification_commands(CommandRegistry& r) {
  r.add("list_notifications", list_notifications);
  r.add("mark_notification_read", mark_notification_read);
  r.add("mark_all_notifications_read", mark_all_notifications_read);
  r.add("clear_notifications", clear_notifications);
}

void register_notification_hooks(jobs::JobRegistry& r) {
  // The service's result is dropped when it succeeds; only its error reaches the worker.
  r.hooks.emit_due_campaign_reminders = [](AppState& state, int64_t now) -> Result<void> {
    auto n = NotificationService::emit_due_campaign_reminders(state, now);
    if (!n.ok()) return n.error();
    return {};
  };
  r.hooks.record_campaign_notification =
      [](Connection& c, const std::string& campaign_id, const std::string& event_type, int64_t successful,
         int64_t failed, int64_t now) -> Result<std::optional<jobs::NotificationRecord>> {
    // The notification is written on the worker's own connection through guarded; when
    // record_campaign_notification produces nothing, the hook answers no record rather than an
    // error.
    return guarded(c, [&](Connection& conn) -> std::optional<jobs::NotificationRecord> {
      auto n = record_campaign_notification(conn, campaign_id, event_type, successful, failed, now);
      if (!n) return std::nullopt;
      return jobs::NotificationRecord(to_json(*n));
    });
  };
  // Turns the worker's JSON records back into notifications, in their order, before handing the
  // whole list to the service.
  r.hooks.deliver_desktop = [](AppState& state, const std::vector<jobs::NotificationRecord>& records) {
    std::vector<AppNotificationDto> list;
    for (const auto& j : records) list.push_back(from_record(j));
    NotificationService::deliver_desktop(state, list);
  };
}
