/*
 * Validation and write helpers for consent operations: the fixed sets of states, reasons and
 * sources, cleaning of destinations and free text, and the checks and inserts that run on an open
 * connection. The validators return errors to their caller. The connection helpers report failures
 * through fail instead, so the caller's transaction stops before it reaches its commit.
 */
#include "application/consent/consent_rules.h"

#include <nlohmann/json.hpp>

#include "application/audit/audit_writer.h"
#include "application/consent/consent_text.h"

bool is_consent_state(std::string_view state) {
  return state == "unknown" || state == "opted_in" || state == "opted_out";
}

bool is_suppression_reason(std::string_view reason) {
  return reason == "opt_out" || reason == "do_not_contact" || reason == "hard_failure";
}

Result<void> validate_source(std::string_view source) {
  if (source == "manual" || source == "import" || source == "contact_form" || source == "customer_request") return {};
  return AppError::validation("invalid consent source");
}

Result<std::string> validate_destination(std::string_view destination) {
  std::string trimmed = trim_unicode_space(destination);
  std::string cleaned;
  cleaned.reserve(trimmed.size());
  for (char ch : trimmed) {
    // Only these ASCII separators are removed; a dot or a slash stays in the string and then fails
    // the digit check.
    if (ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '(' || ch == ')' || ch == '-') continue;
    cleaned.push_back(ch);
  }
  // The size test comes first, so cleaned[0] is never read on an empty string. Eight characters is
  // '+' followed by seven digits.
  bool ok = cleaned.size() >= 8 && cleaned.size() <= 32 && cleaned[0] == '+';
  for (size_t i = 1; ok && i < cleaned.size(); ++i) ok = cleaned[i] >= '0' && cleaned[i] <= '9';
  if (!ok) return AppError::validation("destination must be an international phone number");
  return cleaned;
}

Result<std::optional<std::string>> bounded_optional(const std::optional<std::string>& text, size_t max,
                                                    std::string_view label) {
  // A missing value and a blank one both come back as absent rather than as an error.
  if (!text) return std::optional<std::string>();
  std::string trimmed = trim_unicode_space(*text);
  if (trimmed.empty()) return std::optional<std::string>();
  // The limit counts scalar_count units after trimming, not bytes, so 500 accented letters still
  // pass the 500 limit.
  if (scalar_count(trimmed) > max) {
    return AppError::validation(std::string(label) + " is limited to " + std::to_string(max) + " characters");
  }
  return std::optional<std::string>(std::move(trimmed));
}

void validate_account_and_contact(Connection& c, const std::string& account_id,
                                  const std::optional<std::string>& contact_id, const std::string& destination) {
  // The account has to belong to the local workspace and must not be archived.
  bool account = c.scalar(
                     "SELECT EXISTS(SELECT 1 FROM messaging_accounts WHERE id=?1 AND workspace_id='local' "
                     "AND archived_at IS NULL)",
                     account_id) != 0;
  if (!account) fail(AppError::not_found());
  if (!contact_id) return;
  // The contact must be local and not deleted, and it must have an identifier equal to the
  // destination that is either unscoped or scoped to this account. A missing contact also fails
  // here, with conflict rather than not_found.
  bool owns = c.scalar(
                  "SELECT EXISTS(SELECT 1 FROM contacts c JOIN contact_identifiers ci ON ci.contact_id=c.id "
                  "WHERE c.id=?1 AND c.workspace_id='local' AND c.deleted_at IS NULL AND ci.normalized_value=?2 "
                  "AND (ci.account_id IS NULL OR ci.account_id=?3))",
                  *contact_id, destination, account_id) != 0;
  if (!owns) fail(AppError::conflict("the destination does not belong to the selected contact"));
}

void insert_consent_record(Connection& c, const ConsentRow& row) {
  // provenance_json is always an object with a "detail" key, whose value is null when there is no
  // provenance; consent_record_select reads that key back.
  nlohmann::json provenance = nlohmann::json::object();
  provenance["detail"] = row.provenance ? nlohmann::json(*row.provenance) : nlohmann::json(nullptr);
  // actor_type is fixed to 'local_user' and source_event_id is always NULL for rows written here.
  c.execute(
      "INSERT INTO consent_records(id, contact_id, account_id, normalized_destination, state, source, recorded_at, "
      "notes, provenance_json, actor_type, source_event_id) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, "
      "'local_user', NULL)",
      row.id, row.contact_id, row.account_id, row.destination, row.state, row.source, row.recorded_at, row.notes,
      provenance.dump());
}

// The audit event carries no summary, only its type, the entity and the time.
void insert_consent_audit(Connection& c, const std::string& event_type, const std::string& entity_id, int64_t at) {
  AuditEvent e;
  e.event_type = event_type;
  e.entity_type = "consent";
  e.entity_id = entity_id;
  e.occurred_at = at;
  write_audit(c, e);
}
