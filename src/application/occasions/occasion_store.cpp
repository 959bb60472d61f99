// Storing and reading occasion rules, and the checks that read the database.
#include <nlohmann/json.hpp>

#include "application/audit/audit_writer.h"
#include "application/occasions/occasion_schedule.h"
#include "application/occasions/occasion_service.h"
#include "application/occasions/occasion_store_rows.h"
#include "common/text_rules.h"
#include "common/uuid.h"

namespace occasions {

// The column order here is the index order rule_from_row reads. The inner joins drop any rule
// whose account or default template row is absent, and the text ends with a space so a WHERE
// clause can be appended.
const char* const kRuleSelect =
    "SELECT r.id,r.account_id,a.display_name,r.name,coalesce(r.description,''),r.occasion_type,r.date_field_key,"
    "r.default_template_id,t.name,t.language_code,r.match_preferred_language,r.tag_ids_json,"
    "r.excluded_tag_ids_json,r.contact_ids_json,r.consent_states_json,r.send_offset_days,r.send_time,r.time_zone,"
    "r.missed_run_policy,r.catch_up_hours,r.feb29_policy,r.starts_on,r.ends_on,r.status,r.next_run_at,"
    "r.last_run_at,r.created_at,r.updated_at,r.archived_at FROM occasion_rules r "
    "JOIN messaging_accounts a ON a.id=r.account_id JOIN message_templates t ON t.id=r.default_template_id ";

// The four audience lists go through parse_json, so stored text that is not an array of strings
// reads as an empty list.
OccasionDto rule_from_row(const Statement& st) {
  OccasionDto d;
  d.id = st.text(0);
  d.account_id = st.text(1);
  d.account_name = st.text(2);
  d.name = st.text(3);
  d.description = st.text(4);
  d.occasion_type = st.text(5);
  d.date_field_key = st.text(6);
  d.default_template_id = st.text(7);
  d.template_name = st.text(8);
  d.template_language = st.text(9);
  d.match_preferred_language = st.i64(10) != 0;
  d.audience.tag_ids = parse_json(st.text(11));
  d.audience.excluded_tag_ids = parse_json(st.text(12));
  d.audience.contact_ids = parse_json(st.text(13));
  d.audience.consent_states = parse_json(st.text(14));
  d.schedule.offset_days = st.i64(15);
  d.schedule.send_time = st.text(16);
  d.schedule.time_zone = st.text(17);
  d.schedule.missed_run_policy = st.text(18);
  d.schedule.catch_up_hours = st.i64(19);
  d.schedule.feb29_policy = st.text(20);
  d.schedule.starts_on = st.opt_text(21);
  d.schedule.ends_on = st.opt_text(22);
  d.status = st.text(23);
  d.next_run_at = st.opt_i64(24);
  d.last_run_at = st.opt_i64(25);
  d.created_at = st.i64(26);
  d.updated_at = st.i64(27);
  d.archived_at = st.opt_i64(28);
  return d;
}

// Only rules of the 'local' workspace are found; no row is reported as not_found through fail.
OccasionDto read_rule(Connection& c, const std::string& id) {
  Statement st = c.cached(std::string(kRuleSelect) + "WHERE r.id=?1 AND r.workspace_id='local'");
  st.bind(1, id);
  if (!st.step()) fail(AppError::not_found());
  return rule_from_row(st);
}

// Carries only the fields a save writes; display names, run times and timestamps are left behind.
// The id is kept, so saving the result updates this rule rather than inserting a new one.
SaveOccasionInput input_from_rule(const OccasionDto& d) {
  SaveOccasionInput in;
  in.id = d.id;
  in.account_id = d.account_id;
  in.name = d.name;
  in.description = d.description;
  in.occasion_type = d.occasion_type;
  in.date_field_key = d.date_field_key;
  in.default_template_id = d.default_template_id;
  in.match_preferred_language = d.match_preferred_language;
  in.audience = d.audience;
  in.schedule = d.schedule;
  in.status = d.status;
  return in;
}

// A usable template is unarchived and reviewed, with a meta status that is either absent or
// "APPROVED" in any letter case.
const char* const kApprovedTemplate =
    "archived_at IS NULL AND review_status='reviewed' AND (meta_status IS NULL OR upper(meta_status)='APPROVED')";

// Two steps: the default template must itself be approved in this account, or the read fails with
// kTemplateNotApproved; then every approved template of the account sharing its name is read, the
// default first and the rest by language code.
std::vector<TemplateRecord> read_templates(Connection& c, const std::string& account_id,
                                           const std::string& default_template_id) {
  auto name = [&] {
    Statement st =
        c.cached(std::string("SELECT name FROM message_templates WHERE id=?1 AND account_id=?2 AND ") + kApprovedTemplate);
    st.bind_all(default_template_id, account_id);
    if (!st.step()) fail(AppError::conflict(OccasionService::kTemplateNotApproved));
    return st.text(0);
  }();
  Statement st = c.cached(std::string("SELECT id,name,language_code,body,meta_config_json FROM message_templates "
                                      "WHERE account_id=?1 AND name=?2 AND ") +
                          kApprovedTemplate + " ORDER BY CASE WHEN id=?3 THEN 0 ELSE 1 END,language_code");
  st.bind_all(account_id, name, default_template_id);
  std::vector<TemplateRecord> out;
  while (st.step()) out.push_back({st.text(0), st.text(1), st.text(2), st.text(3), st.text(4)});
  return out;
}

// Writes the list as a JSON array, {"a","b"} giving ["a","b"]; a library error while writing, such
// as from invalid UTF-8, becomes an internal error.
std::string list_json(const std::vector<std::string>& items) {
  try {
    return nlohmann::json(items).dump();
  } catch (const nlohmann::json::exception& e) {
    fail(AppError::internal(e.what()));
  }
}

}  // namespace occasions

namespace OccasionService {

using namespace occasions;

// The account must exist in the 'local' workspace and be unarchived. The template family load only
// has to succeed, since its records are discarded.
Result<void> validate_relations(AppState& state, const SaveOccasionInput& in) {
  bool account = PV_TRY(state.db.read([&](Connection& c) {
    return c.scalar_cached(
               "SELECT EXISTS(SELECT 1 FROM messaging_accounts WHERE id=?1 AND workspace_id='local' AND "
               "archived_at IS NULL)",
               in.account_id) != 0;
  }));
  if (!account) return AppError::validation("occasion account was not found");
  PV_TRY(load_templates(state, in));
  static constexpr std::string_view kCustom = "custom:";
  // Only keys starting "custom:" are checked against stored fields: "custom:abc" looks for an
  // active date field with id "abc"; other date keys pass unchecked here.
  if (in.date_field_key.compare(0, kCustom.size(), kCustom) == 0) {
    const std::string field_id = in.date_field_key.substr(kCustom.size());
    bool field = PV_TRY(state.db.read([&](Connection& c) {
      return c.scalar_cached(
                 "SELECT EXISTS(SELECT 1 FROM contact_custom_field_definitions WHERE id=?1 AND workspace_id='local' "
                 "AND is_active=1 AND field_type='date')",
                 field_id) != 0;
    }));
    if (!field) return AppError::validation("custom occasion date variable was not found");
  }
  return {};
}

Result<std::vector<TemplateRecord>> load_templates(AppState& state, const SaveOccasionInput& in) {
  return state.db.read([&](Connection& c) { return read_templates(c, in.account_id, in.default_template_id); });
}

Result<OccasionDto> get(AppState& state, const std::string& id) {
  return state.db.read([&](Connection& c) { return read_rule(c, id); });
}

Result<SaveOccasionInput> get_input(AppState& state, const std::string& id) {
  OccasionDto d = PV_TRY(get(state, id));
  return input_from_rule(d);
}

// All checks run before anything is written. A rule that arrives with an id is updated, and one
// without is inserted under a new version-7 UUID.
Result<OccasionDto> save(AppState& state, SaveOccasionInput in) {
  PV_TRY_VOID(validate(in));
  PV_TRY_VOID(validate_relations(state, in));
  const int64_t now = state.now_ms();
  const std::string id = in.id ? *in.id : new_uuid_v7();
  std::optional<int64_t> next_run_at;
  // Only active rules get a next run, computed from now; an active rule whose bounds leave no send
  // within the scan fails to save with kNoNextRun.
  if (in.status == "active") next_run_at = PV_TRY(next_schedule(in.schedule, now));

  PV_TRY_VOID(state.db.with([&](Connection& c) {
    const std::string tags = list_json(in.audience.tag_ids);
    const std::string excluded = list_json(in.audience.excluded_tag_ids);
    const std::string contacts = list_json(in.audience.contact_ids);
    const std::string consent = list_json(in.audience.consent_states);
    const std::string name(text::trim_unicode(in.name));
    const std::optional<std::string> description = nullable(in.description);
    const OccasionScheduleInput& s = in.schedule;
    // The rule and its audit row commit together: a stored change always has
    // its audit row, and a failure leaves nothing behind.
    Transaction tx(c);
    if (!in.id) {
      Statement st = c.prepare(
          "INSERT INTO occasion_rules(id,workspace_id,account_id,name,description,occasion_type,date_field_key,"
          "default_template_id,match_preferred_language,tag_ids_json,excluded_tag_ids_json,contact_ids_json,"
          "consent_states_json,send_offset_days,send_time,time_zone,missed_run_policy,catch_up_hours,feb29_policy,"
          "starts_on,ends_on,status,next_run_at,created_at,updated_at) "
          "VALUES(?1,'local',?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14,?15,?16,?17,?18,?19,?20,?21,?22,?23,?23)");
      // ?23 stands for both created_at and updated_at, so a new rule starts with the two equal.
      st.bind_all(id, in.account_id, name, description, in.occasion_type, in.date_field_key, in.default_template_id,
                  in.match_preferred_language, tags, excluded, contacts, consent, s.offset_days, s.send_time,
                  s.time_zone, s.missed_run_policy, s.catch_up_hours, s.feb29_policy, s.starts_on, s.ends_on,
                  in.status, next_run_at, now);
      st.run();
    } else {
      Statement st = c.prepare(
          "UPDATE occasion_rules SET account_id=?1,name=?2,description=?3,occasion_type=?4,date_field_key=?5,"
          "default_template_id=?6,match_preferred_language=?7,tag_ids_json=?8,excluded_tag_ids_json=?9,"
          "contact_ids_json=?10,consent_states_json=?11,send_offset_days=?12,send_time=?13,time_zone=?14,"
          "missed_run_policy=?15,catch_up_hours=?16,feb29_policy=?17,starts_on=?18,ends_on=?19,status=?20,"
          "next_run_at=?21,updated_at=?22 WHERE id=?23 AND workspace_id='local' AND archived_at IS NULL");
      st.bind_all(in.account_id, name, description, in.occasion_type, in.date_field_key, in.default_template_id,
                  in.match_preferred_language, tags, excluded, contacts, consent, s.offset_days, s.send_time,
                  s.time_zone, s.missed_run_policy, s.catch_up_hours, s.feb29_policy, s.starts_on, s.ends_on,
                  in.status, next_run_at, now, id);
      st.run();
      // No changed row means the id is unknown, belongs to another workspace or is archived; each
      // case is reported as not_found, so archived rules cannot be edited.
      if (c.changes() == 0) fail(AppError::not_found());
    }
    write_audit(c, AuditEvent{.event_type = "occasion.saved", .entity_type = "occasion_rule", .entity_id = id,
                              .occurred_at = now});
    tx.commit();
  }));
  // Reads the rule back in a separate read, so the result carries the joined account and template
  // names as stored.
  return get(state, id);
}

}  // namespace OccasionService
