#include "application/audit/audit_writer.h"

#include <algorithm>
#include <cctype>

#include "common/uuid.h"
#include "error/app_error.h"

namespace {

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
    c.execute_cached(
        "INSERT INTO audit_events(id, workspace_id, event_type, entity_type, entity_id, actor_type, actor_id, "
        "occurred_at, summary_json_redacted) VALUES (?1, 'local', ?2, ?3, ?4, ?5, "
        "(SELECT active_profile_id FROM workspace_profile_context WHERE workspace_id = 'local'), ?6, ?7)",
        id, e.event_type, e.entity_type, e.entity_id, e.actor_type, e.occurred_at, summary);
  } else {
    c.execute_cached(
        "INSERT INTO audit_events(id, workspace_id, event_type, entity_type, entity_id, actor_type, actor_id, "
        "occurred_at, summary_json_redacted) VALUES (?1, 'local', ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
        id, e.event_type, e.entity_type, e.entity_id, e.actor_type, e.actor_id, e.occurred_at, summary);
  }
}
