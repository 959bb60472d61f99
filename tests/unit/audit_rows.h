/*
 * AuditRow holds defaults so a test names only the fields it varies, with a fresh time-ordered id
 * for each row. insert_audit writes the row into the 'local' workspace unchanged, with no
 * redaction, and returns its id. insert_profile adds a profile and can make it the workspace's
 * active one. ids_of reads the listing's row ids in order.
 */
#pragma once
// Audit rows written straight into the table, for the listing, export and
// retention tests.
#include <string>

#include "common/uuid.h"
#include "test_app.h"

struct AuditRow {
  std::string event_type = "contact.created";
  std::string entity_type = "contact";
  std::string entity_id = "c-1";
  int64_t occurred_at = TestApp::kStart;
  std::string summary = "{}";
  std::string actor_type = "local_user";
  std::optional<std::string> actor_id;
  std::string id = new_uuid_v7();
};

inline std::string insert_audit(TestApp& app, const AuditRow& r) {
  app.db([&](Connection& c) {
    // event_category is not supplied; the writer tests show the database derives it.
    c.execute(
        "INSERT INTO audit_events(id, workspace_id, event_type, entity_type, entity_id, actor_type, actor_id, "
        "occurred_at, summary_json_redacted) VALUES (?1, 'local', ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
        r.id, r.event_type, r.entity_type, r.entity_id, r.actor_type, r.actor_id, r.occurred_at, r.summary);
  });
  return r.id;
}

inline void insert_profile(TestApp& app, const std::string& id, const std::string& name, bool active) {
  app.db([&](Connection& c) {
    c.execute(
        "INSERT INTO local_profiles(id, workspace_id, display_name, role, created_at) "
        "VALUES (?1, 'local', ?2, 'owner', 1)",
        id, name);
    // The upsert lets a later active profile replace an earlier one.
    if (active)
      c.execute(
          "INSERT INTO workspace_profile_context(workspace_id, active_profile_id, updated_at) VALUES ('local', ?1, 1) "
          "ON CONFLICT(workspace_id) DO UPDATE SET active_profile_id = excluded.active_profile_id",
          id);
  });
}

// Ids of a listing's rows, in order.
inline std::vector<std::string> ids_of(const ojson& page) {
  std::vector<std::string> out;
  for (const auto& e : page.at("data")) out.push_back(e.at("id").get<std::string>());
  return out;
}
