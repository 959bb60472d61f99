#include "application/audit/audit_writer.h"

#include <algorithm>
#include <cctype>

#include "common/uuid.h"
#include "error/app_error.h"

namespace {

// The category the audit trigger gives an event (its rules over the bound event
// type ?2 and entity type ?3), inserted with the row: the trigger then finds
// it right and leaves the row alone instead of rewriting it and its indexes.
constexpr const char* kCategorySql =
    "CASE WHEN ?3 = 'campaign' OR ?3 = 'campaign_recipient' OR ?3 = 'campaign_variant' "
    "OR ?2 LIKE 'campaign.%' OR ?2 LIKE 'variant.%' THEN 'campaign' "
    "WHEN ?3 = 'contact' OR ?3 = 'contact_custom_field' OR ?3 = 'contact_import' OR ?3 = 'lead_source' "
    "OR ?2 LIKE 'contact.%' OR ?2 LIKE 'contact_import.%' OR ?2 LIKE 'lead_capture.%' THEN 'contact' "
    "WHEN ?3 = 'consent' OR ?3 = 'suppression' "
    "OR ?2 LIKE 'consent.%' OR ?2 LIKE 'suppression.%' OR ?2 LIKE 'opt_out.%' THEN 'consent' "
    "WHEN ?3 = 'autoreply_rule' OR ?3 = 'automation_workflow' OR ?3 = 'workflow_execution' "
    "OR ?2 LIKE 'autoreply.%' OR ?2 LIKE 'workflow.%' THEN 'automation' "
    "WHEN ?3 = 'restore_record' OR ?2 LIKE 'restore.%' THEN 'restore' "
    "WHEN ?3 = 'backup_record' OR ?2 LIKE 'backup.%' THEN 'backup' "
    "WHEN ?2 LIKE 'sending_health.%' OR ?2 LIKE 'sending_setting.%' THEN 'sending_setting' "
    "WHEN ?3 = 'messaging_account' OR ?2 LIKE 'transport.%' OR ?2 LIKE 'account.%' THEN 'transport' "
    "WHEN ?2 LIKE 'audit.%' OR ?2 LIKE 'security.%' OR ?2 LIKE 'export.%' THEN 'security' "
    "ELSE 'business' END";

bool is_secret_key(std::string k) {
  std::transform(k.begin(), k.end(), k.begin(), [](unsigned char ch) { return std::tolower(ch); });
  static const char* kWords[] = {"pin", "passphrase", "password", "token", "secret", "apikey", "credential"};
  for (const char* w : kWords) {
    if (k == w) return true;
    if (std::string(w) != "pin" && k.find(w) != std::string::npos) return true;
  }
  return k == "confirmpin" || k == "currentpin";
}

}  // namespace

nlohmann::json redact_audit_summary(const nlohmann::json& summary) {
  if (summary.is_object()) {
    nlohmann::json out = nlohmann::json::object();
    for (auto it = summary.begin(); it != summary.end(); ++it) {
      out[it.key()] = is_secret_key(it.key()) ? nlohmann::json("[redacted]") : redact_audit_summary(it.value());
    }
    return out;
  }
  if (summary.is_array()) {
    nlohmann::json out = nlohmann::json::array();
    for (const auto& v : summary) out.push_back(redact_audit_summary(v));
    return out;
  }
  return summary;
}

std::string encode_audit_summary(const nlohmann::json& summary) {
  // nlohmann::json keeps object keys in std::map order (ascending bytes) and
  // writes compact text with lower-case \u escapes and raw UTF-8.
  try {
    nlohmann::json value = summary.is_null() ? nlohmann::json::object() : redact_audit_summary(summary);
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
  } catch (const std::exception&) {
    fail(AppError::internal("audit serialization failed"));
  }
}

// The insert comes from the connection's statement cache: it compiles the
// category trigger with it, and bulk writers (an import writes one event per
// contact) would otherwise pay for that on every event.
void write_audit(Connection& c, const AuditEvent& e) {
  std::string summary = encode_audit_summary(e.summary);
  std::string id = new_uuid_v7_at(e.occurred_at);
  if (e.actor_is_active_profile) {
    static const std::string kSql =
        std::string("INSERT INTO audit_events(id, workspace_id, event_type, entity_type, entity_id, actor_type, "
                    "actor_id, occurred_at, summary_json_redacted, event_category) VALUES (?1, 'local', ?2, ?3, ?4, ?5, "
                    "(SELECT active_profile_id FROM workspace_profile_context WHERE workspace_id = 'local'), ?6, ?7, ") +
        kCategorySql + ")";
    c.execute_cached(kSql,
        id, e.event_type, e.entity_type, e.entity_id, e.actor_type, e.occurred_at, summary);
  } else {
    static const std::string kSql =
        std::string("INSERT INTO audit_events(id, workspace_id, event_type, entity_type, entity_id, actor_type, "
                    "actor_id, occurred_at, summary_json_redacted, event_category) VALUES (?1, 'local', ?2, ?3, ?4, ?5, "
                    "?6, ?7, ?8, ") +
        kCategorySql + ")";
    c.execute_cached(kSql,
        id, e.event_type, e.entity_type, e.entity_id, e.actor_type, e.actor_id, e.occurred_at, summary);
  }
}
