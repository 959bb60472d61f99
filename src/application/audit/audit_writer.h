#pragma once
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "infrastructure/database/sqlite.h"

// One row of the audit log. The category is set by the database.
struct AuditEvent {
  std::string event_type;   // dotted lower-case, e.g. "contact.created"
  std::string entity_type;  // e.g. "contact"
  std::string entity_id;    // the record's id, or "local"
  int64_t occurred_at = 0;
  nlohmann::json summary = nlohmann::json::object();  // identifiers, counts, flags; never user text
  std::string actor_type = "local_user";
  // When set, actor_id is the workspace's active local profile (the privacy writer's form).
  bool actor_is_active_profile = false;
  std::optional<std::string> actor_id;
};

// Writes the row on a connection the caller holds, inside the caller's
// transaction where there is one. Throws DbError / AppFailure.
void write_audit(Connection& c, const AuditEvent& e);

// The summary as stored: compact, keys in byte order, secrets replaced.
std::string encode_audit_summary(const nlohmann::json& summary);
nlohmann::json redact_audit_summary(const nlohmann::json& summary);
