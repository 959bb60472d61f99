// Which contacts a rule reaches on one run date, and which of them may be messaged.
#include "application/occasions/occurrence_search.h"

#include <cstdio>

#include "application/consent/exclusion.h"
#include "application/occasions/occasion_campaign.h"
#include "application/occasions/occasion_schedule.h"
#include "application/occasions/occasion_service.h"
#include "application/occasions/occasion_store_rows.h"

namespace occasions {
namespace {

// Date field keys with this prefix name a custom field definition; the part after the prefix is
// the definition id bound as ?2.
constexpr std::string_view kCustomPrefix = "custom:";

// Columns in the order the readers take them: id, display name, phone (primary identifier first,
// then the oldest), language (contact language, else preferred language, else empty) and consent
// state. A contact without a phone gets an empty string.
const char* const kContactSelect =
    "SELECT c.id,c.display_name,coalesce((SELECT normalized_value FROM contact_identifiers i WHERE "
    "i.contact_id=c.id AND i.identifier_type='phone' ORDER BY i.is_primary DESC,i.created_at LIMIT 1),''),"
    "coalesce(c.language_code,c.preferred_language,''),c.consent_state ";
// Only live contacts of the local workspace. The text ends in AND so that a date condition or an
// id test can follow directly.
const char* const kContactHead =
    "FROM contacts c WHERE c.workspace_id='local' AND c.archived_at IS NULL AND c.deleted_at IS NULL AND ";
// A contact yields one row per custom value it holds, and the condition keeps the rows of the
// requested date definition.
const char* const kCustomHead =
    "FROM contacts c JOIN contact_custom_field_values v ON v.contact_id=c.id JOIN contact_custom_field_definitions d "
    "ON d.id=v.field_definition_id WHERE c.workspace_id='local' AND c.archived_at IS NULL AND c.deleted_at IS NULL "
    "AND ";
// The birthday and creation conditions are written over the same month-day
// expressions as the partial indexes on contacts, so that a day's search reads
// only that day's contacts. An empty alternative key becomes NULL, which
// matches nothing.
const char* const kBirthdayCondition =
    "c.birthday IS NOT NULL AND substr(c.birthday,6,5) IN (?1,nullif(?3,'')) AND (?2=?2)";
// created_at is in milliseconds, so it is divided to seconds before strftime takes its UTC month
// and day. As in the birthday form, the ?2 test only references the bound id and is true for the
// empty id bound here.
const char* const kCreatedCondition =
    "strftime('%m-%d',c.created_at/1000,'unixepoch') IN (?1,nullif(?3,'')) AND (?2=?2)";
// json_extract returns the stored date text, and characters six to ten of a YYYY-MM-DD value give
// MM-DD. The ?3 branch applies only when an alternative key was given.
const char* const kCustomCondition =
    "d.id=?2 AND d.field_type='date' AND (substr(json_extract(v.value_json,'$'),6,5)=?1 OR "
    "(?3<>'' AND substr(json_extract(v.value_json,'$'),6,5)=?3))";

bool starts_with(const std::string& s, std::string_view prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

// The join is chosen by the key's prefix and the condition by its exact value: "birthday" and
// "created_at" have their own conditions, and every other key takes the custom one.
std::string candidate_sql(const std::string& date_field_key) {
  std::string sql = kContactSelect;
  sql += starts_with(date_field_key, kCustomPrefix) ? kCustomHead : kContactHead;
  if (date_field_key == "birthday") sql += kBirthdayCondition;
  else if (date_field_key == "created_at") sql += kCreatedCondition;
  else sql += kCustomCondition;
  return sql;
}

// Runs one cached query per candidate. Tags are appended, so find loads them at most once per row
// set, guarded by tags_loaded.
void load_tags(Connection& c, CandidateRows& rows) {
  for (Candidate& cand : rows.rows) {
    Statement st = c.cached("SELECT tag_id FROM contact_tags WHERE contact_id=?1");
    st.bind(1, cand.id);
    while (st.step()) cand.tags.push_back(st.text(0));
  }
  rows.tags_loaded = true;
}

std::unordered_set<std::string> set_of(const std::vector<std::string>& items) {
  return std::unordered_set<std::string>(items.begin(), items.end());
}

// The consent word as the campaign's audience filter reads the column.
std::string_view consent_word(const std::string& stored) {
  // Any other state, empty included, reads as "unknown". For the two named states the returned
  // view points into the caller's string.
  if (stored == "opted_in" || stored == "opted_out") return stored;
  return "unknown";
}

}  // namespace

Result<std::shared_ptr<CandidateRows>> CandidateCache::find(AppState& state, const std::string& date_field_key,
                                                           const std::string& event_key, const std::string& alt_key,
                                                           bool need_tags) {
  // The three keys are joined by newlines into one map key. An empty alternative key keeps its
  // place, so "02-28" with and without "02-29" are cached apart.
  const std::string key = date_field_key + '\n' + event_key + '\n' + alt_key;
  auto it = rows_.find(key);
  // A cached entry is returned as it is unless tags are wanted and not yet loaded. In that case
  // the same shared rows get their tags in place, so earlier holders see them as well.
  if (it != rows_.end() && (!need_tags || it->second->tags_loaded)) return it->second;
  std::shared_ptr<CandidateRows> rows = it != rows_.end() ? it->second : std::make_shared<CandidateRows>();
  // fresh decides whether the date query runs; an entry that is already cached only needs its
  // tags.
  const bool fresh = it == rows_.end();
  PV_TRY_VOID(state.db.read([&](Connection& c) {
    if (fresh) {
      // For "custom:" keys the definition id is whatever follows the prefix; other keys bind an
      // empty id.
      const std::string field_id =
          starts_with(date_field_key, kCustomPrefix) ? date_field_key.substr(kCustomPrefix.size()) : std::string();
      Statement st = c.cached(candidate_sql(date_field_key));
      st.bind_all(event_key, field_id, alt_key);
      while (st.step()) rows->rows.push_back({st.text(0), st.text(1), st.text(2), st.text(3), st.text(4), {}});
    }
    if (need_tags) load_tags(c, *rows);
  }));
  rows_[key] = rows;
  return rows;
}

Result<std::shared_ptr<const std::unordered_set<std::string>>> CandidateCache::suppressed(
    AppState& state, const std::string& account_id) {
  // One read per account per cache; finders sharing the cache reuse the set.
  auto it = suppressed_.find(account_id);
  if (it != suppressed_.end()) return it->second;
  auto set = std::make_shared<std::unordered_set<std::string>>();
  PV_TRY_VOID(state.db.read([&](Connection& c) {
    Statement st = c.cached(
        "SELECT normalized_destination FROM suppression_entries WHERE account_id=?1 AND removed_at IS NULL");
    st.bind(1, account_id);
    while (st.step()) set->insert(st.text(0));
  }));
  suppressed_[account_id] = set;
  return std::shared_ptr<const std::unordered_set<std::string>>(set);
}

OccurrenceFinder::OccurrenceFinder(AppState& state, const SaveOccasionInput& rule,
                                   std::optional<std::string> rule_id, CandidateCache& cache)
    : state_(state), rule_(rule), rule_id_(std::move(rule_id)), cache_(cache) {
  // The audience lists become sets for per-candidate membership tests, and duplicates collapse.
  contact_ids_ = set_of(rule.audience.contact_ids);
  tag_ids_ = set_of(rule.audience.tag_ids);
  excluded_tag_ids_ = set_of(rule.audience.excluded_tag_ids);
  consent_states_ = set_of(campaign_consent_states(rule.audience));
  // Tags are loaded only when a tag filter exists; otherwise cand.tags stays empty and is never
  // consulted.
  need_tags_ = !tag_ids_.empty() || !excluded_tag_ids_.empty();
}

Result<DayOccurrences> OccurrenceFinder::day(int64_t run_day, int64_t send_at) {
  // The event lies offset_days before the run day: with an offset of 3, a run on day N looks for
  // contacts dated day N-3, and a negative offset looks ahead.
  const int64_t event_day = run_day - rule_.schedule.offset_days;
  const CivilDate ev = civil_from_days(event_day);
  char key[16];
  // Zero-padded month and day, e.g. "03-01", the form the date conditions compare.
  std::snprintf(key, sizeof key, "%02u-%02u", ev.month, ev.day);
  const std::string event_key = key;
  // Contacts dated 29 February are also served on 28 February or 1 March, but
  // only in years without a 29 February: in a leap year their own day comes
  // round and they must not be messaged twice.
  std::string alt_key;
  const bool feb28 = ev.month == 2 && ev.day == 28 && rule_.schedule.feb29_policy == "feb_28";
  const bool mar1 = ev.month == 3 && ev.day == 1 && rule_.schedule.feb29_policy == "mar_1";
  // Example: with policy "feb_28" and an event on 02-28 of a common year, alt_key is "02-29".
  // Contacts dated 29 February are then read along with those of 28 February; in a leap year
  // alt_key stays empty.
  if ((feb28 || mar1) && !is_leap_year(ev.year)) alt_key = "02-29";

  DayOccurrences out;
  out.send_at = send_at;
  out.event_date = format_day(event_day);
  // The event year plus the month-day, so a skip recorded for one year's occurrence does not carry
  // over to the next.
  out.occurrence_key = std::to_string(ev.year) + ":" + event_key;
  std::shared_ptr<CandidateRows> rows =
      PV_TRY(cache_.find(state_, rule_.date_field_key, event_key, alt_key, need_tags_));
  out.candidates = rows;

  // The template is picked once per finder: the rule's default if it is in the family, else the
  // family's first member. With an empty family the name and language stay empty.
  if (!templates_read_) {
    std::vector<TemplateRecord> family = PV_TRY(OccasionService::load_templates(state_, rule_));
    const TemplateRecord* chosen = nullptr;
    for (const TemplateRecord& t : family)
      if (t.id == rule_.default_template_id) chosen = &t;
    if (!chosen && !family.empty()) chosen = &family.front();
    if (chosen) {
      template_name_ = chosen->name;
      template_language_ = chosen->language_code;
    }
    templates_read_ = true;
  }

  out.reasons.reserve(rows->rows.size());
  for (const Candidate& cand : rows->rows) {
    const char* reason = nullptr;
    auto has_any = [&](const std::unordered_set<std::string>& set) {
      for (const std::string& t : cand.tags)
        if (set.count(t)) return true;
      return false;
    };
    // The first failing test gives the reason, in this order: phone, selected contacts, required
    // tags, excluded tags, consent state. An empty list or set disables its test.
    if (cand.phone.empty()) reason = "missing_phone";
    else if (!contact_ids_.empty() && !contact_ids_.count(cand.id)) reason = "not_selected";
    else if (!tag_ids_.empty() && !has_any(tag_ids_)) reason = "tag_not_matched";
    else if (!excluded_tag_ids_.empty() && has_any(excluded_tag_ids_)) reason = "excluded_tag";
    else if (!consent_states_.count(std::string(consent_word(cand.consent)))) reason = "consent_not_matched";
    out.reasons.push_back(reason);
  }

  // The audience's survivors meet what their campaign leaves out when it is
  // finalised and again at the send time (the same order as the send's
  // exclusion check: a suppressed number, an opt-out, unknown consent under
  // the occasions' policy), so that a run does not find its contacts gone
  // only then. Then the user's skips.
  bool any_left = false;
  // With no survivor, the suppression list and the skips are never read.
  for (const char* r : out.reasons) any_left = any_left || r == nullptr;
  if (!any_left) return out;
  const std::shared_ptr<const std::unordered_set<std::string>> suppressed =
      PV_TRY(cache_.suppressed(state_, rule_.account_id));
  std::unordered_set<std::string> skipped;
  // Only a saved rule has skips; a draft without an id gets none.
  if (rule_id_) {
    PV_TRY_VOID(state_.db.read([&](Connection& c) {
      Statement st = c.cached("SELECT contact_id FROM occasion_skips WHERE rule_id=?1 AND occurrence_key=?2");
      st.bind_all(*rule_id_, out.occurrence_key);
      while (st.step()) skipped.insert(st.text(0));
    }));
  }
  for (size_t i = 0; i < rows->rows.size(); ++i) {
    if (out.reasons[i]) continue;
    const Candidate& cand = rows->rows[i];
    const std::string_view consent = consent_word(cand.consent);
    // Applied only to survivors of the audience tests. A contact with unknown consent is left out
    // here even when the audience admitted that state.
    if (suppressed->count(cand.phone)) out.reasons[i] = exclusion_code(ExclusionReason::Suppressed);
    else if (consent == "opted_out") out.reasons[i] = exclusion_code(ExclusionReason::OptedOut);
    else if (consent == "unknown") out.reasons[i] = exclusion_code(ExclusionReason::UnknownConsent);
    else if (skipped.count(cand.id)) out.reasons[i] = "manually_skipped";
  }
  return out;
}

Result<const char*> campaign_exclusion(AppState& state, const SaveOccasionInput& rule, const std::string& contact_id) {
  // The consent states the audience admits, matched against the contact's consent word.
  const std::unordered_set<std::string> admitted = set_of(campaign_consent_states(rule.audience));
  return state.db.read([&](Connection& c) -> const char* {
    // The same live-contact select with an id test; a contact that is absent, archived or deleted
    // yields nullptr.
    Statement st = c.cached(std::string(kContactSelect) + kContactHead + "c.id=?1");
    st.bind(1, contact_id);
    if (!st.step()) return nullptr;
    const std::string phone = st.text(2);
    const std::string consent = st.text(4);
    // The row is reset before the exclusion check queries the same connection.
    st.reset();
    if (phone.empty()) return "missing_phone";
    // Unlike in day, the send's exclusion check runs before the consent match, so its reason comes
    // first when both apply.
    const std::optional<ExclusionReason> excluded =
        ExclusionCheck(c).reason(ExclusionQuestion{rule.account_id, phone, contact_id, kUnknownConsentPolicy});
    if (excluded) return exclusion_code(*excluded);
    if (!admitted.count(std::string(consent_word(consent)))) return "consent_not_matched";
    return nullptr;
  });
}

// i indexes both the candidate rows and the reasons of d, so it must be below their common count.
OccasionOccurrenceDto OccurrenceFinder::record(const DayOccurrences& d, size_t i) const {
  const Candidate& cand = d.candidates->rows[i];
  OccasionOccurrenceDto o;
  // A draft without an id reports an empty rule id.
  o.rule_id = rule_id_.value_or(std::string());
  o.rule_name = rule_.name;
  o.contact_id = cand.id;
  o.contact_name = cand.name;
  o.phone = cand.phone;
  o.event_date = d.event_date;
  o.send_at = d.send_at;
  o.template_name = template_name_;
  // With language matching, the contact's own language is reported, which may be empty; otherwise
  // the chosen template's language is used.
  o.template_language = rule_.match_preferred_language ? cand.language : template_language_;
  o.occurrence_key = d.occurrence_key;
  o.status = d.reasons[i] ? "excluded" : "eligible";
  if (d.reasons[i]) o.exclusion_reason = std::string(d.reasons[i]);
  return o;
}

}  // namespace occasions

namespace OccasionService {

Result<std::vector<OccasionOccurrenceDto>> occurrences_for_draft(AppState& state, const SaveOccasionInput& rule,
                                                                 int64_t run_day, int64_t send_at,
                                                                 const std::optional<std::string>& rule_id) {
  // A fresh cache for each call, so nothing read here outlives the result.
  occasions::CandidateCache cache;
  occasions::OccurrenceFinder finder(state, rule, rule_id, cache);
  occasions::DayOccurrences day = PV_TRY(finder.day(run_day, send_at));
  std::vector<OccasionOccurrenceDto> out;
  out.reserve(day.reasons.size());
  // Every candidate of the day is listed, and excluded ones carry their reason.
  for (size_t i = 0; i < day.reasons.size(); ++i) out.push_back(finder.record(day, i));
  return out;
}

}  // namespace OccasionService
