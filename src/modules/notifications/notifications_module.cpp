// In-app notifications: their commands, the campaign reminders of each worker
// pass and the notice of a campaign whose send job failed for good.
#include "application/notifications/notification_service.h"
#include "commands/args.h"
#include "modules/module_registry.h"

namespace {

// The query is {page, pageSize} or the same two integers as an array.
CommandOutcome list_notifications(CommandContext& ctx, const Invoke& inv) {
  int64_t page = 0, page_size = 0;
  auto it = inv.args.find("query");
  if (it != inv.args.end() && it->is_array() && !inv.duplicates.count("query")) {
    if (it->size() != 2 || !(*it)[0].is_number_integer() || !(*it)[1].is_number_integer())
      return CommandOutcome::plain(arg_error_text(inv, "query", "invalid length or type, expected struct AppNotificationQuery"));
    page = (*it)[0].get<int64_t>();
    page_size = (*it)[1].get<int64_t>();
  } else if (auto e = read_record(inv, "query", "AppNotificationQuery", [&](Record& r) {
               page = r.i64("page");
               page_size = r.i64("pageSize");
             })) {
    return *e;
  }
  return respond(NotificationService::list(ctx.state, page, page_size),
                 [](const AppNotificationPage& p) { return to_json(p); });
}

// The input is {notificationId} or a one-element array holding it.
CommandOutcome mark_notification_read(CommandContext& ctx, const Invoke& inv) {
  std::string id;
  auto it = inv.args.find("input");
  if (it != inv.args.end() && it->is_array() && !inv.duplicates.count("input")) {
    if (it->size() != 1 || !(*it)[0].is_string())
      return CommandOutcome::plain(arg_error_text(inv, "input", "invalid length or type, expected struct AppNotificationIdInput"));
    id = (*it)[0].get<std::string>();
  } else if (auto e = read_record(inv, "input", "AppNotificationIdInput",
                                  [&](Record& r) { id = r.str("notificationId"); })) {
    return *e;
  }
  return respond_void(NotificationService::mark_read(ctx.state, id));
}

CommandOutcome mark_all_notifications_read(CommandContext& ctx, const Invoke&) {
  return respond_void(NotificationService::mark_all_read(ctx.state));
}

CommandOutcome clear_notifications(CommandContext& ctx, const Invoke&) {
  return respond_void(NotificationService::clear_all(ctx.state));
}

// A campaign whose send job failed for good gets one "campaign_failed"
// notification (the campaign's owner marked it failed in the same commit).
void notify_final_campaign_failure(AppState& state, const JobFinished& e) {
  if (e.job_type != jobs::kCampaignSend || !e.final_failure) return;
  auto recorded = state.db.with([&](Connection& c) -> std::optional<AppNotificationDto> {
    auto campaign = c.scalar_text("SELECT id FROM campaigns WHERE job_id=?1 AND status='failed'", e.job_id);
    if (!campaign) return std::nullopt;
    return record_campaign_notification(c, *campaign, "campaign_failed", 0, 0, e.at);
  });
  if (recorded.ok() && recorded.value()) NotificationService::deliver_desktop(state, {*recorded.value()});
}

}  // namespace

void register_notifications(ModuleRegistry& r) {
  r.add("list_notifications", list_notifications);
  r.add("mark_notification_read", mark_notification_read);
  r.add("mark_all_notifications_read", mark_all_notifications_read);
  r.add("clear_notifications", clear_notifications);
  r.periodic({.name = "campaign_reminders",
              .order = 30,
              .best_effort = true,
              .run = [](AppState& state, int64_t now) -> Result<void> {
                auto n = NotificationService::emit_due_campaign_reminders(state, now);
                if (!n.ok()) return n.error();
                return {};
              }});
  r.events().on_job_finished(notify_final_campaign_failure);
}

