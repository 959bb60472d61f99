/*
 * Builds the dashboard summary. It holds counts that need attention, up to 16 attention items, up
 * to five active campaigns with progress, a seven-day trend of new contacts and acknowledged
 * sends, and the eight newest activities. dashboard validates its inputs and derives a local-day
 * window from the time-zone offset. It then runs every query inside one state.db.read call to fill
 * a DashboardAnalyticsDto, which to_json turns into camelCase JSON. Day boundaries are local
 * midnights expressed as UTC milliseconds.
 */
#include "application/analytics/analytics_service.h"
#include "common/strict_json.h"

#include <algorithm>
#include <map>

namespace analytics {

using ojson = nlohmann::ordered_json;

int64_t local_day_start(int64_t t, int64_t offset_ms) {
  // Floor division by kDayMs, shifted by the offset, gives the UTC instant of the local midnight
  // at or before t. With offset +2 h and t = kDayMs + 1 h, local is kDayMs + 3 h and q is 1, so
  // the result is kDayMs − 2 h: 22:00 UTC the day before.
  int64_t local = t + offset_ms;
  int64_t q = local / kDayMs;
  // C++ division truncates toward zero, so a negative local time that is not on a day boundary
  // drops one more day. Local −1 gives q 0, then −1, so the start is −kDayMs and not 0.
  if (local % kDayMs != 0 && local < 0) --q;
  return q * kDayMs - offset_ms;
}

ojson to_json(const DashboardAnalyticsDto& d) {
  ojson items = ojson::array();
  for (const auto& i : d.attention_items)
    items.push_back(ojson{{"kind", i.kind},
                          {"entityId", i.entity_id},
                          {"title", i.title},
                          {"detail", i.detail},
                          {"occurredAt", i.occurred_at},
                          {"urgency", i.urgency},
                          {"route", i.route}});
  ojson campaigns = ojson::array();
  // An unscheduled campaign's scheduledAt becomes JSON null through or_null.
  for (const auto& c : d.active_campaigns)
    campaigns.push_back(ojson{{"id", c.id},
                              {"name", c.name},
                              {"status", c.status},
                              {"recipientCount", c.recipient_count},
                              {"processedCount", c.processed_count},
                              {"acknowledgedCount", c.acknowledged_count},
                              {"failedCount", c.failed_count},
                              {"ambiguousCount", c.ambiguous_count},
                              {"progressPercent", c.progress_percent},
                              {"scheduledAt", or_null(c.scheduled_at)}});
  ojson trend = ojson::array();
  for (const auto& t : d.trend)
    trend.push_back(
        ojson{{"dayStart", t.day_start}, {"newContacts", t.new_contacts}, {"outboundAcknowledged", t.outbound_acknowledged}});
  ojson activity = ojson::array();
  for (const auto& a : d.recent_activity)
    activity.push_back(ojson{{"kind", a.kind},
                             {"entityId", a.entity_id},
                             {"title", a.title},
                             {"detail", a.detail},
                             {"occurredAt", a.occurred_at}});
  return ojson{{"generatedAt", d.generated_at},
               {"attention",
                ojson{{"newContacts", d.attention.new_contacts},
                      {"activeCampaigns", d.attention.active_campaigns},
                      {"recentFailures", d.attention.recent_failures}}},
               {"attentionItems", std::move(items)},
               {"activeCampaigns", std::move(campaigns)},
               {"trend", std::move(trend)},
               {"recentActivity", std::move(activity)}};
}

namespace AnalyticsService {

Result<DashboardAnalyticsDto> dashboard(AppState& state, int64_t range_days, int64_t tz_minutes) {
  if (range_days != 7 && range_days != 30 && range_days != 90)
    return AppError::validation("analytics range must be 7, 30, or 90 days");
  // ±840 minutes is ±14 hours; any larger offset is refused before a query runs.
  if (tz_minutes < -840 || tz_minutes > 840)
    return AppError::validation("timezone offset must be between -840 and 840 minutes");
  const int64_t now = state.now_ms();
  const int64_t offset = tz_minutes * 60'000;
  // today is the current local midnight. The window spans the six days before it plus today, and
  // window_end is the next local midnight, giving seven whole local days.
  const int64_t today = local_day_start(now, offset);
  const int64_t window_start = today - 6 * kDayMs;
  const int64_t window_end = today + kDayMs;

  return state.db.read([&](Connection& c) {
    DashboardAnalyticsDto d;
    d.generated_at = now;
    {
      auto st = c.prepare(
          "SELECT (SELECT count(*) FROM contacts WHERE workspace_id='local' AND deleted_at IS NULL "
          "AND archived_at IS NULL AND created_at>=?1 AND created_at<?2),"
          "(SELECT count(*) FROM campaigns WHERE workspace_id='local' AND archived_at IS NULL "
          "AND status IN ('scheduled','running','paused')),"
          "(SELECT count(*) FROM campaign_recipients r JOIN campaigns k ON k.id=r.campaign_id "
          "WHERE k.workspace_id='local' AND k.archived_at IS NULL AND r.status='failed' "
          "AND coalesce(r.final_checked_at,0)>=?3)");
      // New contacts count from the window start up to now. Failures count only when their final
      // check fell within the last 24 hours; a NULL final_checked_at coalesces to 0 and never
      // counts.
      st.bind_all(window_start, now, now - kDayMs);
      if (st.step()) d.attention = {st.i64(0), st.i64(1), st.i64(2)};
    }
    {
      auto st = c.prepare(
          "SELECT id,name,status,coalesce(updated_at,created_at) AS t FROM campaigns WHERE workspace_id='local' "
          "AND archived_at IS NULL AND status='failed' ORDER BY t DESC,id LIMIT 8");
      while (st.step())
        d.attention_items.push_back({"campaign", st.text(0), st.text(1), st.text(2), st.i64(3), "high", "campaigns"});
    }
    {
      // A rule the run engine paused sends nothing until someone looks at it:
      // paused, with its latest run failed. The detail is that run's error code.
      auto st = c.prepare(
          "SELECT r.id,r.name,coalesce(u.error_code,''),coalesce(u.completed_at,u.updated_at) AS t "
          "FROM occasion_rules r JOIN occasion_runs u ON u.id=(SELECT id FROM occasion_runs WHERE rule_id=r.id "
          "ORDER BY scheduled_at DESC,id LIMIT 1) WHERE r.workspace_id='local' AND r.archived_at IS NULL "
          "AND r.status='paused' AND u.status='failed' ORDER BY t DESC,r.id LIMIT 8");
      // These rows come after the campaign items, so the list holds at most 16 entries, campaigns
      // first, each marked high urgency.
      while (st.step())
        d.attention_items.push_back({"occasion", st.text(0), st.text(1), st.text(2), st.i64(3), "high", "occasions"});
    }
    {
      // The LEFT JOIN keeps campaigns that have no recipients, with a count of 0 and sums
      // coalesced to 0. Processed means any status other than pending or sending.
      auto st = c.prepare(
          "SELECT k.id,k.name,k.status,count(r.id),coalesce(sum(r.status NOT IN ('pending','sending')),0),"
          "coalesce(sum(r.status='acknowledged'),0),coalesce(sum(r.status='failed'),0),"
          "coalesce(sum(r.status='ambiguous'),0),k.scheduled_at FROM campaigns k "
          "LEFT JOIN campaign_recipients r ON r.campaign_id=k.id WHERE k.workspace_id='local' "
          "AND k.archived_at IS NULL AND k.status IN ('scheduled','running','paused') "
          "GROUP BY k.id ORDER BY k.updated_at DESC,k.id LIMIT 5");
      while (st.step()) {
        DashboardCampaignDto dc;
        dc.id = st.text(0);
        dc.name = st.text(1);
        dc.status = st.text(2);
        dc.recipient_count = st.i64(3);
        dc.processed_count = st.i64(4);
        dc.acknowledged_count = st.i64(5);
        dc.failed_count = st.i64(6);
        dc.ambiguous_count = st.i64(7);
        dc.scheduled_at = st.opt_i64(8);
        // This is an integer percent, rounded down and kept in 0..100. For example, 3 of 8
        // processed gives 300/8 = 37, and no recipients gives 0 without dividing.
        dc.progress_percent =
            dc.recipient_count == 0 ? 0 : std::clamp<int64_t>(dc.processed_count * 100 / dc.recipient_count, 0, 100);
        d.active_campaigns.push_back(std::move(dc));
      }
    }
    std::map<int64_t, size_t> by_day;
    // All seven days are filled with zero counts first, so days with no rows still appear. by_day
    // maps each day start to its index in trend.
    for (int i = 0; i < 7; ++i) {
      by_day[window_start + i * kDayMs] = d.trend.size();
      d.trend.push_back({window_start + i * kDayMs, 0, 0});
    }
    auto add_counts = [&](const char* sql, int64_t DailyAnalyticsDto::*field) {
      auto st = c.prepare(sql);
      // ?1 and ?2 bound the window. ?3 and ?4 are the offset and day length, which the SQL uses to
      // round each timestamp down to its local-day start.
      st.bind_all(window_start, window_end, offset, kDayMs);
      while (st.step()) {
        auto it = by_day.find(st.i64(0));
        // A bucket that is not one of the seven days is dropped. Otherwise its count is added to
        // the member that field selects.
        if (it != by_day.end()) d.trend[it->second].*field += st.i64(1);
      }
    };
    add_counts(
        "SELECT ((created_at+?3)/?4)*?4-?3 AS day,count(*) FROM contacts WHERE workspace_id='local' "
        "AND deleted_at IS NULL AND archived_at IS NULL AND created_at>=?1 AND created_at<?2 GROUP BY day",
        &DailyAnalyticsDto::new_contacts);
    // Acknowledged sends are bucketed by sent_at.
    add_counts(
        "SELECT ((r.sent_at+?3)/?4)*?4-?3 AS day,count(*) FROM campaign_recipients r "
        "JOIN campaigns k ON k.id=r.campaign_id WHERE k.workspace_id='local' AND k.archived_at IS NULL "
        "AND r.status='acknowledged' "
        "AND r.sent_at>=?1 AND r.sent_at<?2 GROUP BY day",
        &DailyAnalyticsDto::outbound_acknowledged);
    {
      // Each side is bounded before the union so the newest-first index
      // scans stop early instead of sorting every contact.
      auto st = c.prepare(
          "SELECT * FROM (SELECT * FROM (SELECT 'contact_created',id,display_name,coalesce(company,''),created_at "
          "FROM contacts WHERE workspace_id='local' AND deleted_at IS NULL AND archived_at IS NULL "
          "ORDER BY created_at DESC,id LIMIT 8) "
          "UNION ALL SELECT * FROM (SELECT 'campaign_activity',e.id,k.name,e.event_type,e.occurred_at "
          "FROM campaign_events e JOIN campaigns k ON k.id=e.campaign_id WHERE k.workspace_id='local' "
          "AND k.archived_at IS NULL ORDER BY e.occurred_at DESC,e.id LIMIT 8)) ORDER BY 5 DESC,2 LIMIT 8");
      // Contact rows carry the display name and company; campaign rows carry the campaign name and
      // the event type.
      while (st.step())
        d.recent_activity.push_back({st.text(0), st.text(1), st.text(2), st.text(3), st.i64(4)});
    }
    return d;
  });
}

}  // namespace AnalyticsService
}  // namespace analytics
