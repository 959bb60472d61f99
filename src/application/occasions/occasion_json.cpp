/*
 * Turns occasion inputs, DTOs and pages into JSON objects with camelCase keys. Nested audience and
 * schedule values go through their own to_json overloads, and optional fields are written through
 * or_null. Paged results pass their item array and the page to page_json, and the rule page then
 * adds a summary object with the three counts.
 */
#include "application/occasions/occasion_json.h"

#include "common/page_json.h"

namespace occasions {

ojson to_json(const OccasionAudienceInput& a) {
  ojson j;
  j["tagIds"] = a.tag_ids;
  j["excludedTagIds"] = a.excluded_tag_ids;
  j["contactIds"] = a.contact_ids;
  j["consentStates"] = a.consent_states;
  return j;
}

ojson to_json(const OccasionScheduleInput& s) {
  ojson j;
  j["offsetDays"] = s.offset_days;
  j["sendTime"] = s.send_time;
  j["timeZone"] = s.time_zone;
  j["missedRunPolicy"] = s.missed_run_policy;
  j["catchUpHours"] = s.catch_up_hours;
  j["feb29Policy"] = s.feb29_policy;
  // Unset start and end dates are written through or_null instead of being left out.
  j["startsOn"] = or_null(s.starts_on);
  j["endsOn"] = or_null(s.ends_on);
  return j;
}

ojson to_json(const SaveOccasionInput& in) {
  ojson j;
  // An unsaved rule has no id, and the key is still written through or_null.
  j["id"] = or_null(in.id);
  j["accountId"] = in.account_id;
  j["name"] = in.name;
  j["description"] = in.description;
  j["occasionType"] = in.occasion_type;
  j["dateFieldKey"] = in.date_field_key;
  j["defaultTemplateId"] = in.default_template_id;
  j["matchPreferredLanguage"] = in.match_preferred_language;
  j["audience"] = to_json(in.audience);
  j["schedule"] = to_json(in.schedule);
  j["status"] = in.status;
  return j;
}

ojson to_json(const OccasionDto& d) {
  ojson j;
  j["id"] = d.id;
  j["accountId"] = d.account_id;
  j["accountName"] = d.account_name;
  j["name"] = d.name;
  j["description"] = d.description;
  j["occasionType"] = d.occasion_type;
  j["dateFieldKey"] = d.date_field_key;
  j["defaultTemplateId"] = d.default_template_id;
  j["templateName"] = d.template_name;
  j["templateLanguage"] = d.template_language;
  j["matchPreferredLanguage"] = d.match_preferred_language;
  j["audience"] = to_json(d.audience);
  j["schedule"] = to_json(d.schedule);
  j["status"] = d.status;
  j["nextRunAt"] = or_null(d.next_run_at);
  j["lastRunAt"] = or_null(d.last_run_at);
  j["createdAt"] = d.created_at;
  j["updatedAt"] = d.updated_at;
  j["archivedAt"] = or_null(d.archived_at);
  return j;
}

ojson to_json(const OccasionOccurrenceDto& o) {
  ojson j;
  j["ruleId"] = o.rule_id;
  j["ruleName"] = o.rule_name;
  j["contactId"] = o.contact_id;
  j["contactName"] = o.contact_name;
  j["phone"] = o.phone;
  j["eventDate"] = o.event_date;
  j["sendAt"] = o.send_at;
  j["templateName"] = o.template_name;
  j["templateLanguage"] = o.template_language;
  j["occurrenceKey"] = o.occurrence_key;
  j["status"] = o.status;
  j["exclusionReason"] = or_null(o.exclusion_reason);
  return j;
}

namespace {
// Starting from ojson::array() makes an empty vector serialize as [] rather than null.
template <class T>
ojson array_of(const std::vector<T>& items) {
  ojson a = ojson::array();
  for (const T& i : items) a.push_back(to_json(i));
  return a;
}
}  // namespace

ojson to_json(const OccasionPage& p) {
  // The summary is added as one more key on the object page_json returns.
  ojson j = page_json(array_of(p.data), p);
  ojson s;
  s["active"] = p.summary.active;
  s["upcoming30Days"] = p.summary.upcoming_30_days;
  s["attention"] = p.summary.attention;
  j["summary"] = s;
  return j;
}

// Run rows are built inline, with error code and completion time passed through or_null for runs
// that have neither.
ojson to_json(const OccasionRunPage& p) {
  ojson data = ojson::array();
  for (const OccasionRunDto& r : p.data) {
    ojson j;
    j["id"] = r.id;
    j["ruleId"] = r.rule_id;
    j["ruleName"] = r.rule_name;
    j["localRunDate"] = r.local_run_date;
    j["scheduledAt"] = r.scheduled_at;
    j["status"] = r.status;
    j["dueCount"] = r.due_count;
    j["queuedCount"] = r.queued_count;
    j["skippedCount"] = r.skipped_count;
    j["accepted"] = r.accepted;
    j["failed"] = r.failed;
    j["errorCode"] = or_null(r.error_code);
    j["completedAt"] = or_null(r.completed_at);
    data.push_back(std::move(j));
  }
  return page_json(std::move(data), p);
}

// A preview is a single object, not a page, so page_json is not used.
ojson to_json(const OccasionPreviewDto& p) {
  ojson j;
  j["eligible"] = p.eligible;
  j["excluded"] = p.excluded;
  j["missingDate"] = p.missing_date;
  j["missingPhone"] = p.missing_phone;
  j["occurrences"] = array_of(p.occurrences);
  j["canActivate"] = p.can_activate;
  j["blockReasons"] = p.block_reasons;
  j["nonexistentSendDates"] = p.nonexistent_send_dates;
  return j;
}

// Upcoming occurrences reuse the occurrence serializer inside the page wrapper.
ojson to_json(const OccasionUpcomingPage& p) { return page_json(array_of(p.data), p); }

}  // namespace occasions
