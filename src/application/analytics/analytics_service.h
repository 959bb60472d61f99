/*
 * Declares the dashboard snapshot returned by AnalyticsService::dashboard: attention counts and
 * items, active campaigns with their progress counts, a daily trend and recent activity, plus the
 * ordered JSON serialiser for the whole snapshot. local_day_start supplies local day boundaries
 * from a UTC instant and a zone offset.
 */
#pragma once
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "application/core/app_state.h"

namespace analytics {

// One day in milliseconds: 24 × 60 × 60 × 1000 = 86,400,000.
inline constexpr int64_t kDayMs = 86'400'000;

struct DashboardAttentionDto {
  int64_t new_contacts = 0, active_campaigns = 0, recent_failures = 0;
};
struct AttentionItemDto {
  std::string kind, entity_id, title, detail;
  int64_t occurred_at = 0;
  std::string urgency, route;
};
struct DashboardCampaignDto {
  std::string id, name, status;
  int64_t recipient_count = 0, processed_count = 0, acknowledged_count = 0, failed_count = 0, ambiguous_count = 0,
          progress_percent = 0;
  std::optional<int64_t> scheduled_at;
};
struct DailyAnalyticsDto {
  int64_t day_start = 0, new_contacts = 0, outbound_acknowledged = 0;
};
struct ActivityItemDto {
  std::string kind, entity_id, title, detail;
  int64_t occurred_at = 0;
};
// The complete dashboard response, built from the smaller DTOs above and stamped with
// generated_at.
struct DashboardAnalyticsDto {
  int64_t generated_at = 0;
  DashboardAttentionDto attention;
  std::vector<AttentionItemDto> attention_items;
  std::vector<DashboardCampaignDto> active_campaigns;
  std::vector<DailyAnalyticsDto> trend;
  std::vector<ActivityItemDto> recent_activity;
};

nlohmann::ordered_json to_json(const DashboardAnalyticsDto& d);

// The UTC instant at which the local day containing `t` begins, for a zone
// `offset_ms` east of UTC (floor division).
int64_t local_day_start(int64_t t, int64_t offset_ms);

namespace AnalyticsService {
// The offset is given in minutes, while local_day_start takes milliseconds; +120 minutes
// corresponds to 7,200,000 ms.
Result<DashboardAnalyticsDto> dashboard(AppState& state, int64_t range_days, int64_t timezone_offset_minutes);
}

}  // namespace analytics
