/*
 * Turns the consent service's results into JSON objects with camelCase keys. Optional fields
 * become null through or_null. The dashboard nests its settings and summary objects and builds
 * both row arrays with the per-row overloads above it.
 */
#include "application/consent/consent_dto.h"
#include "common/strict_json.h"


ojson to_json(const ConsentRecordDto& d) {
  ojson j = ojson::object();
  j["id"] = d.id;
  // Null when the record is tied only to a destination and has no contact.
  j["contactId"] = or_null(d.contact_id);
  j["contactName"] = or_null(d.contact_name);
  j["accountId"] = d.account_id;
  j["accountName"] = d.account_name;
  j["normalizedDestination"] = d.normalized_destination;
  j["state"] = d.state;
  j["source"] = d.source;
  j["recordedAt"] = d.recorded_at;
  j["notes"] = or_null(d.notes);
  // This is the detail text alone, which the select takes out of provenance_json, and not the
  // whole stored JSON.
  j["provenance"] = or_null(d.provenance);
  j["actorType"] = d.actor_type;
  return j;
}

ojson to_json(const SuppressionEntryDto& d) {
  ojson j = ojson::object();
  j["id"] = d.id;
  j["contactId"] = or_null(d.contact_id);
  j["contactName"] = or_null(d.contact_name);
  j["accountId"] = d.account_id;
  j["accountName"] = d.account_name;
  j["normalizedDestination"] = d.normalized_destination;
  j["reason"] = d.reason;
  j["source"] = d.source;
  j["createdAt"] = d.created_at;
  // Equals createdAt for an entry that was never updated, because the select falls back to
  // created_at.
  j["updatedAt"] = d.updated_at;
  // Null while the suppression is still in force.
  j["removedAt"] = or_null(d.removed_at);
  // The number of suppression_reversals rows for this entry, counted in the select.
  j["reversalCount"] = d.reversal_count;
  return j;
}

ojson to_json(const ConsentSettingsDto& d) {
  ojson j = ojson::object();
  j["unknownConsentPolicy"] = d.unknown_consent_policy;
  j["updatedAt"] = d.updated_at;
  return j;
}

ojson to_json(const ConsentSummaryDto& d) {
  ojson j = ojson::object();
  j["unknown"] = d.unknown;
  j["optedIn"] = d.opted_in;
  j["optedOut"] = d.opted_out;
  j["activeSuppressions"] = d.active_suppressions;
  j["optOutSuppressions"] = d.opt_out_suppressions;
  j["doNotContactSuppressions"] = d.do_not_contact_suppressions;
  j["hardFailureSuppressions"] = d.hard_failure_suppressions;
  return j;
}

ojson to_json(const ConsentDashboardDto& d) {
  ojson records = ojson::array();
  for (const auto& r : d.consent_records) records.push_back(to_json(r));
  ojson suppressions = ojson::array();
  for (const auto& s : d.suppressions) suppressions.push_back(to_json(s));
  ojson j = ojson::object();
  // Settings and summary are nested objects built by their own overloads, not flattened into the
  // dashboard.
  j["settings"] = to_json(d.settings);
  j["summary"] = to_json(d.summary);
  j["consentRecords"] = std::move(records);
  j["suppressions"] = std::move(suppressions);
  // The totals are written beside page and pageSize and are kept apart from the lengths of the two
  // arrays.
  j["totalConsentRecords"] = d.total_consent_records;
  j["totalSuppressions"] = d.total_suppressions;
  j["page"] = d.page;
  j["pageSize"] = d.page_size;
  return j;
}
