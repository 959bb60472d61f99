/*
 * Reads stored campaigns for the campaign operations. kSummarySelect lists the summary columns in
 * the order map_campaign reads them by index, so the two must change together. recurrence_of turns
 * the stored recurrence columns into the input record, failing on a month day outside u32.
 * load_draft_columns reads a campaign's draft columns, its newest source row and its variants.
 */
#include "application/campaigns/stored_campaign.h"

namespace campaigns::stored {

// Ends in a space so callers can append their WHERE and ORDER BY. The last error code is that of
// the recipient checked or snapshotted most recently, with ties going to the highest id, and the
// source type is that of the newest source row. The LEFT JOINs give an empty account name and zero
// counts when no row matches.
const char* const kSummarySelect =
    "SELECT c.id, c.account_id, coalesce(a.display_name, ''), "
    "(SELECT r.last_error_code FROM campaign_recipients r "
    "  WHERE r.campaign_id = c.id AND r.last_error_code IS NOT NULL "
    "  ORDER BY coalesce(r.final_checked_at, r.snapshot_at) DESC, r.id DESC LIMIT 1), "
    "c.name, c.status, c.message_body, "
    "(SELECT s.source_type FROM campaign_recipient_sources s WHERE s.campaign_id = c.id "
    "  ORDER BY s.created_at DESC, s.id DESC LIMIT 1), "
    "c.scheduled_at, coalesce(n.total_count, 0), coalesce(n.acknowledged_count, 0), coalesce(n.failed_count, 0), "
    "coalesce(n.excluded_count, 0), c.variant_mode, "
    "(SELECT count(*) FROM campaign_variants v WHERE v.campaign_id = c.id), "
    "c.job_id, c.created_at, c.updated_at, c.recurrence_enabled, c.recurrence_interval, c.recurrence_unit, "
    "c.recurrence_month_day, c.next_restart_at, c.current_run_number "
    "FROM campaigns c "
    "LEFT JOIN messaging_accounts a ON a.id = c.account_id "
    "LEFT JOIN campaign_snapshot_counts n ON n.campaign_id = c.id ";

Result<CampaignRecurrenceInput> recurrence_of(bool enabled, int64_t interval, const std::optional<std::string>& unit,
                                              const std::optional<int64_t>& month_day) {
  CampaignRecurrenceInput r;
  r.enabled = enabled;
  r.interval = interval;
  r.unit = unit.value_or("day");
  // A stored month day of 5 becomes 5, while -1 or 4294967296 fail as a database error instead of
  // wrapping.
  if (month_day) {
    if (*month_day < 0 || *month_day > int64_t{UINT32_MAX})
      return AppError::database("recurrence_month_day " + std::to_string(*month_day) + " does not fit u32");
    r.month_day = static_cast<uint32_t>(*month_day);
  }
  return r;
}

CampaignDto map_campaign(const Statement& s) {
  CampaignDto d;
  d.id = s.text(0);
  d.account_id = s.text(1);
  d.account_name = s.text(2);
  d.last_error_code = s.opt_text(3);
  d.name = s.text(4);
  d.status = s.text(5);
  d.message_body = s.text(6);
  d.source_type = s.opt_text(7);
  d.scheduled_at = s.opt_i64(8);
  d.total_recipients = s.i64(9);
  d.accepted = s.i64(10);
  d.failed = s.i64(11);
  d.excluded = s.i64(12);
  d.variant_mode = s.text(13);
  d.variant_count = s.i64(14);
  d.job_id = s.opt_text(15);
  d.created_at = s.i64(16);
  d.updated_at = s.i64(17);
  // The recurrence is the only field here that can fail, and any nonzero stored flag counts as
  // enabled.
  d.recurrence = unwrap_or_fail(recurrence_of(s.i64(18) != 0, s.i64(19), s.opt_text(20), s.opt_i64(21)));
  d.next_restart_at = s.opt_i64(22);
  d.current_run_number = s.i64(23);
  return d;
}

// Because of the inner join on the newest source row, a campaign with no source row reads as none,
// as does one that is archived or belongs to another workspace. Only the first row is stepped.
std::optional<StoredDraft> load_draft_columns(Connection& c, const std::string& campaign_id) {
  Statement st = c.prepare(
      "SELECT c.account_id, c.name, c.message_body, c.delivery_mode, c.meta_template_name, "
      "c.meta_template_language, c.meta_template_config_json, c.unknown_consent_policy, c.missing_value_behavior, "
      "c.attachment_id, c.variant_mode, c.recurrence_enabled, c.recurrence_interval, c.recurrence_unit, "
      "c.recurrence_month_day, s.source_type, s.source_definition_json "
      "FROM campaigns c JOIN campaign_recipient_sources s ON s.id = ("
      "  SELECT id FROM campaign_recipient_sources WHERE campaign_id = c.id ORDER BY created_at DESC, id DESC LIMIT 1) "
      "WHERE c.id = ?1 AND c.workspace_id = 'local' AND c.archived_at IS NULL");
  st.bind_all(campaign_id);
  if (!st.step()) return std::nullopt;
  StoredDraft d;
  d.account_id = st.text(0);
  d.name = st.text(1);
  d.message_body = st.text(2);
  d.delivery_mode = st.text(3);
  d.meta_template_name = st.opt_text(4);
  d.meta_template_language = st.opt_text(5);
  d.meta_template_config_json = st.text(6);
  d.unknown_consent_policy = st.text(7);
  d.missing_value_behavior = st.text(8);
  d.attachment_id = st.opt_text(9);
  d.variant_mode = st.text(10);
  d.recurrence_enabled = st.i64(11) != 0;
  d.recurrence_interval = st.i64(12);
  d.recurrence_unit = st.opt_text(13);
  d.recurrence_month_day = st.opt_i64(14);
  d.source_type = st.text(15);
  d.source_definition_json = st.text(16);

  Statement v = c.prepare(
      "SELECT id, name, body, allocation, segment_id FROM campaign_variants WHERE campaign_id = ?1 "
      "ORDER BY sort_order, id");
  v.bind_all(campaign_id);
  while (v.step()) d.variants.push_back({v.text(0), v.text(1), v.text(2), v.i64(3), v.opt_text(4)});
  return d;
}

}  // namespace campaigns::stored
