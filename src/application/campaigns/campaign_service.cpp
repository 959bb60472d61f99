/*
 * Implements campaign draft authoring on the SQLite store, always in workspace 'local'.
 * save_draft_inner validates a draft, prepares its variant plan and turns the source and template
 * config into compact JSON before taking the connection. In one transaction it then writes the
 * campaign row, the variants, a new recipient-source row and an audit row, and finally reads the
 * result back through get. list and get_on both select with stored::kSummarySelect and map rows
 * with stored::map_campaign. get_draft and clone_campaign rebuild a CampaignDraftInput from stored
 * columns through draft_from_stored.
 */
#include "application/campaigns/campaign_service.h"

#include "application/audiences/variant_plan.h"

#include <limits>

#include "application/campaigns/draft_validation.h"
#include "application/campaigns/stored_campaign.h"
#include "common/text_rules.h"
#include "common/uuid.h"
#include "common/paging.h"

using namespace campaigns;

namespace CampaignService {

namespace {

// Turns writer output into text. A compact_json failure becomes an internal error carrying its
// message, because by this point the draft has already passed validation.
Result<std::string> json_text(const ojson& v) {
  std::string error;
  auto text = compact_json(v, &error);
  if (!text) return AppError::internal(error);
  return *text;
}

// Widens the unsigned month day to the signed column value. An absent day stays absent and is
// bound as NULL.
std::optional<int64_t> month_day_column(const CampaignRecurrenceInput& r) {
  if (!r.month_day) return std::nullopt;
  return static_cast<int64_t>(*r.month_day);
}

// The draft columns in the order of the insert and update statements below.
void insert_campaign(Connection& c, const std::string& id, const CampaignDraftInput& d, const std::string& variant_mode,
                     const std::string& config_json, int64_t now) {
  // ?17 is bound once and used for both created_at and updated_at, so a new row starts with equal
  // times. Workspace and the 'draft' status are literals, not bound values.
  Statement st = c.prepare(
      "INSERT INTO campaigns(id, workspace_id, account_id, name, status, message_body, unknown_consent_policy, "
      "missing_value_behavior, attachment_id, variant_mode, delivery_mode, meta_template_name, "
      "meta_template_language, meta_template_config_json, recurrence_enabled, recurrence_interval, recurrence_unit, "
      "recurrence_month_day, created_at, updated_at) "
      "VALUES (?1, 'local', ?2, ?3, 'draft', ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?17)");
  // The arguments bind ?1 to ?17 in order. The name is trimmed, but the message body is stored as
  // given. recurrence_unit is NULL while recurrence is disabled, whereas the interval is stored
  // either way.
  st.bind_all(id, d.account_id, std::string(text::trim_unicode(d.name)), d.message_body, d.unknown_consent_policy,
              d.missing_value_behavior, d.attachment_id, variant_mode, d.delivery_mode,
              trim_optional(d.meta_template_name), trim_optional(d.meta_template_language), config_json,
              d.recurrence.enabled, d.recurrence.interval,
              d.recurrence.enabled ? std::optional<std::string>(d.recurrence.unit) : std::nullopt,
              month_day_column(d.recurrence), now);
  st.run();
}

// Returns the number of changed rows. It is 1 only when the id names a draft or scheduled campaign
// in workspace 'local', and 0 otherwise. Status is not set, so a scheduled campaign stays
// scheduled.
int64_t update_campaign(Connection& c, const std::string& id, const CampaignDraftInput& d,
                        const std::string& variant_mode, const std::string& config_json, int64_t now) {
  Statement st = c.prepare(
      "UPDATE campaigns SET account_id = ?2, name = ?3, message_body = ?4, unknown_consent_policy = ?5, "
      "missing_value_behavior = ?6, attachment_id = ?7, variant_mode = ?8, delivery_mode = ?9, "
      "meta_template_name = ?10, meta_template_language = ?11, meta_template_config_json = ?12, "
      "recurrence_enabled = ?13, recurrence_interval = ?14, recurrence_unit = ?15, recurrence_month_day = ?16, "
      "updated_at = ?17 "
      "WHERE id = ?1 AND workspace_id = 'local' AND status IN ('draft', 'scheduled')");
  st.bind_all(id, d.account_id, std::string(text::trim_unicode(d.name)), d.message_body, d.unknown_consent_policy,
              d.missing_value_behavior, d.attachment_id, variant_mode, d.delivery_mode,
              trim_optional(d.meta_template_name), trim_optional(d.meta_template_language), config_json,
              d.recurrence.enabled, d.recurrence.interval,
              d.recurrence.enabled ? std::optional<std::string>(d.recurrence.unit) : std::nullopt,
              month_day_column(d.recurrence), now);
  st.run();
  // changes() is read right after run on the same connection, before any other statement could
  // alter it.
  return c.changes();
}

// Copies the stored columns into a draft. The two messages let get_draft and clone_campaign word
// their own internal errors, and the readers' own errors are dropped. A failure from
// stored::recurrence_of is passed on by PV_TRY.
Result<CampaignDraftInput> draft_from_stored(const stored::StoredDraft& s, const std::string& id,
                                             const char* source_message, const char* config_message) {
  CampaignDraftInput d;
  d.id = id;
  d.account_id = s.account_id;
  d.name = s.name;
  d.message_body = s.message_body;
  d.delivery_mode = s.delivery_mode;
  d.meta_template_name = s.meta_template_name;
  d.meta_template_language = s.meta_template_language;
  if (read_campaign_source_text(s.source_definition_json, d.source)) return AppError::internal(source_message);
  if (read_meta_template_config_text(s.meta_template_config_json, d.meta_template_config))
    return AppError::internal(config_message);
  d.unknown_consent_policy = s.unknown_consent_policy;
  d.missing_value_behavior = s.missing_value_behavior;
  d.attachment_id = s.attachment_id;
  d.variant_mode = s.variant_mode;
  // Variants keep their stored ids here; clone_campaign replaces them later.
  for (const auto& v : s.variants) d.variants.push_back({v.id, v.name, v.body, v.allocation, v.segment_id});
  d.recurrence = PV_TRY(
      stored::recurrence_of(s.recurrence_enabled, s.recurrence_interval, s.recurrence_unit, s.recurrence_month_day));
  return d;
}

// Trims Unicode white space first, so an id of only spaces counts as blank.
bool blank(const std::string& s) { return text::trim_unicode(s).empty(); }

}  // namespace

// Every audit row gets a new v7 id, actor type local_user and a NULL actor id. The summary text is
// stored as given.
void audit(Connection& c, const std::string& event_type, const std::string& campaign_id, int64_t now,
           const std::string& summary_json) {
  c.execute(
      "INSERT INTO audit_events(id, workspace_id, event_type, entity_type, entity_id, actor_type, actor_id, "
      "occurred_at, summary_json_redacted) VALUES (?1, 'local', ?2, 'campaign', ?3, 'local_user', NULL, ?4, ?5)",
      new_uuid_v7(), event_type, campaign_id, now, summary_json);
}

// Validation, the variant plan and both JSON texts are done before state.db.with, so bad input
// fails without taking the connection. now and id are fixed once so all rows written below share
// them.
Result<CampaignDto> save_draft_inner(AppState& state, CampaignDraftInput draft, bool create_with_id) {
  PV_TRY_VOID(validate_draft(draft));
  VariantPlan plan = PV_TRY(VariantPlan::prepare(draft.variant_mode, draft.variants));
  std::string source_json = PV_TRY(json_text(to_json(draft.source)));
  std::string config_json = PV_TRY(json_text(to_json(draft.meta_template_config)));
  const int64_t now = state.now_ms();
  const std::string id = draft.id ? *draft.id : new_uuid_v7();
  // The stored variant mode comes from the prepared plan, not from draft.variant_mode directly.
  const std::string variant_mode = plan.weighted ? "weighted" : "single";

  PV_TRY_VOID(state.db.with([&](Connection& c) {
    Transaction tx(c);
    // An update that changed one row deletes the old recipient-source rows, so only the row
    // inserted below remains. If nothing changed, create_with_id inserts under the given id.
    // Otherwise the id is absent or not editable, and that is reported as a conflict.
    if (draft.id) {
      if (update_campaign(c, id, draft, variant_mode, config_json, now) == 1) {
        c.execute("DELETE FROM campaign_recipient_sources WHERE campaign_id = ?1", id);
      } else if (create_with_id) {
        insert_campaign(c, id, draft, variant_mode, config_json, now);
      } else {
        fail(AppError::conflict("only a draft or scheduled campaign can be edited"));
      }
    } else {
      // Without an id a new v7 id is used, so there are no earlier source rows to delete.
      insert_campaign(c, id, draft, variant_mode, config_json, now);
    }
    // Variants are updated in place by id: a scheduled campaign's snapshot
    // points at them and may not be rewritten.
    VariantPlan::persist(plan, c, id, now);
    // Each save inserts a new source row with a new id, holding the JSON built before the
    // transaction.
    c.execute(
        "INSERT INTO campaign_recipient_sources(id, campaign_id, source_type, source_definition_json, created_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5)",
        new_uuid_v7(), id, draft.source.source_type, source_json, now);
    audit(c, "campaign.draft_saved", id, now);
    tx.commit();
  }));
  // Reads back through get after state.db.with has returned, because get takes the connection
  // itself.
  return get(state, id);
}

// Only page from 1 and page_size from 1 to 50 are accepted. A NULL account_id (?1) lists all
// accounts. Archived campaigns and those linked to an occasion run are left out.
Result<CampaignPage> list(AppState& state, const CampaignQuery& q) {
  if (q.page < 1 || q.page_size < 1 || q.page_size > 50) return AppError::validation("invalid campaign page bounds");
  const int64_t offset = paging::offset(q.page, q.page_size);
  // Static strings are built on the first call. Ordering by updated_at then id gives equal times a
  // fixed order across pages.
  static const std::string kFilter =
      "WHERE c.workspace_id = 'local' AND c.archived_at IS NULL AND (?1 IS NULL OR c.account_id = ?1) "
      "AND NOT EXISTS (SELECT 1 FROM occasion_run_campaigns o WHERE o.campaign_id = c.id) ";
  static const std::string kCount = "SELECT count(*) FROM campaigns c " + kFilter;
  static const std::string kPage =
      std::string(stored::kSummarySelect) + kFilter + "ORDER BY c.updated_at DESC, c.id ASC LIMIT ?2 OFFSET ?3";
  return state.db.read([&](Connection& c) {
    CampaignPage page;
    page.page = q.page;
    page.page_size = q.page_size;
    // The count and the page run in the same read callback, and both bind account_id as ?1.
    page.total = c.scalar_cached(kCount, q.account_id);
    Statement st = c.cached(kPage);
    st.bind_all(q.account_id, q.page_size, offset);
    while (st.step()) page.data.push_back(stored::map_campaign(st));
    return page;
  });
}

// Archived or missing campaigns give not_found. Unlike list, this has no occasion-run filter, so
// such campaigns can still be fetched by id.
Result<CampaignDto> get_on(Connection& c, const std::string& campaign_id) {
  return guarded(c, [&](Connection& conn) -> Result<CampaignDto> {
    Statement st = conn.cached(std::string(stored::kSummarySelect) +
                               "WHERE c.id = ?1 AND c.workspace_id = 'local' AND c.archived_at IS NULL");
    st.bind_all(campaign_id);
    if (!st.step()) return AppError::not_found();
    return stored::map_campaign(st);
  });
}

Result<CampaignDto> get(AppState& state, const std::string& campaign_id) {
  return state.db.read([&](Connection& c) { return get_on(c, campaign_id); });
}

// A blank id is rejected before the database is read. Missing stored columns give not_found.
Result<CampaignDraftInput> get_draft(AppState& state, const std::string& campaign_id) {
  if (blank(campaign_id)) return AppError::validation("a campaign is required");
  return state.db.read([&](Connection& c) -> Result<CampaignDraftInput> {
    auto s = stored::load_draft_columns(c, campaign_id);
    if (!s) return AppError::not_found();
    return draft_from_stored(*s, campaign_id, "campaign source could not be loaded",
                             "Meta template configuration could not be loaded");
  });
}

// The name is trimmed before the 120-character check, so padded names pass when their trimmed
// length fits. The immediate transaction takes the write lock before the source is read, so the
// read and the inserts see the same row.
Result<CampaignDraftInput> clone_campaign(AppState& state, const CloneCampaignInput& input) {
  std::string name(text::trim_unicode(input.name));
  if (blank(input.campaign_id) || name.empty() || text::char_count(name) > 120)
    return AppError::validation("a campaign and clone name up to 120 characters are required");
  const int64_t now = state.now_ms();
  const std::string id = new_uuid_v7();
  return state.db.with([&](Connection& c) -> Result<CampaignDraftInput> {
    Transaction tx(c, TxMode::Immediate);
    auto s = stored::load_draft_columns(c, input.campaign_id);
    if (!s) return AppError::not_found();
    auto draft = PV_TRY(draft_from_stored(*s, id, "campaign source could not be cloned",
                                          "Meta template configuration could not be cloned"));
    // The returned draft carries the new id and name. The copied row below is taken from the
    // source row by INSERT ... SELECT, with status reset to draft.
    draft.name = name;
    // The settings are copied as stored (texts unchanged); the run history,
    // schedule and job are not.
    c.execute(
        "INSERT INTO campaigns(id, workspace_id, account_id, name, status, message_body, unknown_consent_policy, "
        "missing_value_behavior, attachment_id, variant_mode, delivery_mode, meta_template_name, "
        "meta_template_language, meta_template_config_json, recurrence_enabled, recurrence_interval, "
        "recurrence_unit, recurrence_month_day, created_at, updated_at) "
        "SELECT ?1, 'local', account_id, ?2, 'draft', message_body, unknown_consent_policy, missing_value_behavior, "
        "attachment_id, variant_mode, delivery_mode, meta_template_name, meta_template_language, "
        "meta_template_config_json, recurrence_enabled, recurrence_interval, recurrence_unit, recurrence_month_day, "
        "?3, ?3 FROM campaigns WHERE id = ?4",
        id, name, now, input.campaign_id);
    // The source definition is copied as stored text, not re-serialised from the parsed draft.
    c.execute(
        "INSERT INTO campaign_recipient_sources(id, campaign_id, source_type, source_definition_json, created_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5)",
        new_uuid_v7(), id, s->source_type, s->source_definition_json, now);
    Statement ins = c.prepare(
        "INSERT INTO campaign_variants(id, campaign_id, name, body, allocation, created_at, segment_id, sort_order, "
        "updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?6)");
    // Each variant gets a new id, sort_order equal to its index and updated_at equal to created_at
    // (?6). reset lets the one prepared statement be bound again for the next row.
    for (size_t k = 0; k < draft.variants.size(); ++k) {
      auto& v = draft.variants[k];
      v.id = new_uuid_v7();
      ins.bind_all(v.id, id, v.name, v.body, v.allocation, now, v.segment_id, static_cast<int64_t>(k));
      ins.run();
      ins.reset();
    }
    // The audit summary records which campaign the clone came from.
    ojson summary = ojson::object();
    summary["sourceCampaignId"] = input.campaign_id;
    audit(c, "campaign.cloned", id, now, summary.dump());
    tx.commit();
    return draft;
  });
}

}  // namespace CampaignService
