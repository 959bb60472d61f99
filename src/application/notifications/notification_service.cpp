/*
 * Stores campaign notices in app_notifications, lists the ones not dismissed page by page, marks
 * them read or dismissed, and passes newly recorded ones to the platform's desktop notifier when
 * preferences allow. record_campaign_notification is the one writer. record_campaign_started and
 * emit_due_campaign_reminders call it inside a transaction and call deliver_desktop only after the
 * db.with closure has returned. Read and dismissed states are timestamps: clear_all sets
 * dismissed_at and fills a missing read_at, and listing, counting and mark_read all ignore
 * dismissed rows.
 */
#include "application/notifications/notification_service.h"

#include "application/campaigns/hidden_campaigns.h"
#include "common/strict_json.h"

#include "application/service/preferences.h"
#include "common/uuid.h"
#include "common/paging.h"

ojson to_json(const AppNotificationDto& n) {
  ojson j;
  j["id"] = n.id;
  j["eventType"] = n.event_type;
  j["campaignId"] = n.campaign_id;
  j["campaignName"] = n.campaign_name;
  j["successfulCount"] = n.successful_count;
  j["failedCount"] = n.failed_count;
  j["occurredAt"] = n.occurred_at;
  // Null while the notification is unread.
  j["readAt"] = or_null(n.read_at);
  return j;
}

ojson to_json(const AppNotificationPage& p) {
  ojson j;
  ojson data = ojson::array();
  for (const auto& n : p.data) data.push_back(to_json(n));
  j["data"] = std::move(data);
  j["unread"] = p.unread;
  j["total"] = p.total;
  j["page"] = p.page;
  j["pageSize"] = p.page_size;
  return j;
}

std::optional<AppNotificationDto> record_campaign_notification(Connection& c, const std::string& campaign_id,
                                                               const std::string& event_type, int64_t successful,
                                                               int64_t failed, int64_t occurred_at) {
  auto st = c.prepare(
      "SELECT account_id,name,current_run_number FROM campaigns "
      "WHERE id=?1 AND workspace_id='local' AND archived_at IS NULL");
  st.bind_all(campaign_id);
  // A missing or archived campaign records nothing.
  if (!st.step()) return std::nullopt;
  std::string account_id = st.text(0);
  AppNotificationDto n;
  // The id is derived from the event time rather than the current clock.
  n.id = new_uuid_v7_at(occurred_at);
  n.event_type = event_type;
  n.campaign_id = campaign_id;
  n.campaign_name = st.text(1);
  n.successful_count = successful;
  n.failed_count = failed;
  n.occurred_at = occurred_at;
  int64_t run_number = st.i64(2);
  // The run number is stored with the row. When the insert is ignored, added is 0 and nullopt is
  // returned, so the caller has nothing to deliver.
  int64_t added = c.execute(
      "INSERT OR IGNORE INTO app_notifications(id,workspace_id,account_id,campaign_id,event_type,"
      "campaign_run_number,campaign_name,successful_count,failed_count,occurred_at) "
      "VALUES(?1,'local',?2,?3,?4,?5,?6,?7,?8,?9)",
      n.id, account_id, campaign_id, event_type, run_number, n.campaign_name, successful, failed, occurred_at);
  if (added == 0) return std::nullopt;
  return n;
}

namespace NotificationService {

Result<AppNotificationPage> list(AppState& state, int64_t page, int64_t page_size) {
  // Pages start at 1 and hold 1 to 50 rows.
  if (page < 1 || page_size < 1 || page_size > 50) return AppError::validation("invalid notification page bounds");
  const int64_t offset = paging::offset(page, page_size);
  return state.db.read([&](Connection& c) {
    AppNotificationPage p;
    p.page = page;
    p.page_size = page_size;
    // A campaign being deleted takes its notices with it.
    const std::string shown = std::string("FROM app_notifications WHERE workspace_id='local' AND dismissed_at IS NULL "
                                          "AND campaign_id NOT IN ") +
                              campaigns::kHiddenCampaignIds;
    // The total, the unread count and the rows all use the same filter, so the counts match what
    // can be paged.
    p.total = c.scalar("SELECT count(*) " + shown);
    p.unread = c.scalar("SELECT count(*) " + shown + " AND read_at IS NULL");
    auto st = c.prepare(
        "SELECT id,event_type,campaign_id,campaign_name,successful_count,failed_count,occurred_at,read_at " + shown +
        " ORDER BY occurred_at DESC,id DESC LIMIT ?1 OFFSET ?2");
    st.bind_all(page_size, offset);
    while (st.step()) {
      p.data.push_back({st.text(0), st.text(1), st.text(2), st.text(3), st.i64(4), st.i64(5), st.i64(6),
                        st.opt_i64(7)});
    }
    return p;
  });
}

Result<void> mark_read(AppState& state, const std::string& notification_id) {
  // Trims ASCII whitespace only. Example: "  abc\n" becomes "abc". An all-whitespace id becomes
  // empty and is refused.
  size_t b = notification_id.find_first_not_of(" \t\r\n\f\v");
  size_t e = notification_id.find_last_not_of(" \t\r\n\f\v");
  std::string id = b == std::string::npos ? std::string() : notification_id.substr(b, e - b + 1);
  if (id.empty() || id.size() > 100) return AppError::validation("invalid notification id");
  int64_t now = state.now_ms();
  return state.db.with([&](Connection& c) -> Result<void> {
    int64_t n = c.execute(
        "UPDATE app_notifications SET read_at=coalesce(read_at,?1) WHERE id=?2 AND workspace_id='local' AND "
        "dismissed_at IS NULL",
        now, id);
    if (n == 0) return AppError::not_found();
    return {};
  });
}

Result<void> mark_all_read(AppState& state) {
  int64_t now = state.now_ms();
  return state.db.with([&](Connection& c) {
    // Only unread rows get the time. Having none to mark is not an error.
    c.execute(
        "UPDATE app_notifications SET read_at=?1 WHERE workspace_id='local' AND dismissed_at IS NULL AND read_at IS "
        "NULL",
        now);
  });
}

Result<void> clear_all(AppState& state) {
  int64_t now = state.now_ms();
  return state.db.with([&](Connection& c) {
    // Dismisses every visible row and fills read_at where it is missing, so an earlier read time
    // stays.
    c.execute(
        "UPDATE app_notifications SET read_at=coalesce(read_at,?1),dismissed_at=?1 WHERE workspace_id='local' AND "
        "dismissed_at IS NULL",
        now);
  });
}

void record_campaign_started(AppState& state, const std::string& campaign_id, int64_t occurred_at) {
  auto r = state.db.with([&](Connection& c) {
    Transaction tx(c);
    auto n = record_campaign_notification(c, campaign_id, "campaign_started", 0, 0, occurred_at);
    tx.commit();
    return n;
  });
  // Database failures are dropped. The desktop is shown only a notice that was actually recorded.
  if (r.ok() && r.value()) deliver_desktop(state, {*r.value()});
}

Result<int64_t> emit_due_campaign_reminders(AppState& state, int64_t now) {
  auto recorded = state.db.with([&](Connection& c) {
    Transaction tx(c);
    std::vector<std::string> ids;
    auto st = c.prepare(
        "SELECT c.id FROM campaigns c JOIN jobs j ON j.id=c.job_id "
        "WHERE c.workspace_id='local' AND c.archived_at IS NULL AND c.status='scheduled' AND j.status='pending' "
        "AND c.scheduled_at>?1 AND c.scheduled_at<=?2 ORDER BY c.scheduled_at,c.id");
    // The window is (now, now+60000]. For now=1,000,000 it covers campaigns scheduled at 1,000,001
    // through 1,060,000. A campaign found again by a later call in its window gets no second
    // notice when the insert is ignored.
    st.bind_all(now, now + 60000);
    while (st.step()) ids.push_back(st.text(0));
    std::vector<AppNotificationDto> out;
    for (const auto& id : ids) {
      if (auto n = record_campaign_notification(c, id, "campaign_scheduled_reminder", 0, 0, now)) out.push_back(*n);
    }
    tx.commit();
    return out;
  });
  if (!recorded.ok()) return recorded.error();
  deliver_desktop(state, recorded.value());
  // Counts notices recorded, not campaigns found.
  return static_cast<int64_t>(recorded.value().size());
}

void deliver_desktop(AppState& state, const std::vector<AppNotificationDto>& notifications) {
  // An empty list returns before preferences are read.
  if (notifications.empty()) return;
  auto prefs = state.db.read([](Connection& c) { return read_preferences(c); });
  if (!prefs.ok() || !prefs.value().notifications) return;
  for (const auto& n : notifications) {
    // The send result is discarded, so one failed notice does not stop the rest.
    auto [title, body] = notification_texts(n, prefs.value().locale);
    (void)state.platform->send_local_notification(title, body);
  }
}

}  // namespace NotificationService
