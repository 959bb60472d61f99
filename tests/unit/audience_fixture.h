/*
 * Seeds the test database with a messaging account, contacts and their phones, lead sources and
 * tags, and builds the JSON drafts that preview_campaign takes, plus helpers that read its answers
 * back. AudienceContact holds one contact's values, and add_contacts writes each of them into
 * contacts, contact_identifiers, lead_sources, tags and contact_tags inside a single t.db call.
 * audience_draft hard-codes account "acc", so add_account with its default id must run before a
 * draft can name an existing account. paste_source builds the pasted-recipient source, while
 * column_of and error_detail pull one recipient field or the error message out of a result.
 */
#pragma once
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "fakes/test_app.h"
#include "infrastructure/database/sqlite.h"

// Contacts, tags, lists and campaign drafts for the audience and report tests,
// written straight into the tables their readers use.
struct AudienceContact {
  // Field order matters: tests fill contacts by position as id, name, phone, consent, language,
  // country, customer_type, source_id, tags, archived, deleted, so a new field belongs at the end.
  std::string id;
  std::string name;
  std::string phone;  // "" for none
  std::string consent = "opted_in";
  std::optional<std::string> language = std::nullopt;
  std::optional<std::string> country = std::nullopt;
  std::optional<std::string> customer_type = std::nullopt;
  std::optional<std::string> source_id = std::nullopt;
  std::vector<std::string> tags = {};
  // When set, archived and deleted each become a timestamp of 5 in archived_at or deleted_at, and
  // such a contact drops out of every contact source in the tests.
  bool archived = false;
  bool deleted = false;
  // Last, so positional initializers can leave it out; it is written to contacts.first_name.
  std::string first_name = "";
};

// Inserts a connected account in workspace 'local'; every draft from audience_draft names "acc",
// which is why the default id is the one the tests need.
inline void add_account(TestApp& t, const std::string& id = "acc") {
  t.db([&](Connection& c) {
    return c.execute(
        "INSERT INTO messaging_accounts(id, workspace_id, display_name, transport_type, connection_state, created_at,"
        " updated_at) VALUES (?1, 'local', 'Shop', 'meta_cloud', 'connected', 1, 1)",
        id);
  });
}

inline void add_contacts(TestApp& t, const std::vector<AudienceContact>& list) {
  t.db([&](Connection& c) {
    for (const auto& a : list) {
      // The lead source is created on demand and named "Source " plus its id, e.g. "Source ls1",
      // which is what {{source_name}} later renders; OR IGNORE lets contacts share one source.
      if (a.source_id)
        c.execute("INSERT OR IGNORE INTO lead_sources(id, workspace_id, name, created_at) VALUES (?1, 'local', ?2, 1)",
                  *a.source_id, "Source " + *a.source_id);
      c.execute(
          "INSERT INTO contacts(id, workspace_id, display_name, first_name, consent_state, preferred_language,"
          " country_code, customer_type, source_id, created_at, updated_at, archived_at, deleted_at)"
          " VALUES (?1, 'local', ?2, ?3, ?4, ?5, ?6, ?7, ?8, 1, 1, ?9, ?10)",
          a.id, a.name, a.first_name, a.consent, a.language, a.country, a.customer_type, a.source_id,
          a.archived ? std::optional<int64_t>(5) : std::nullopt, a.deleted ? std::optional<int64_t>(5) : std::nullopt);
      // Only a non-empty phone gets an identifier row: it is primary, its raw and normalized
      // values are both the phone as given, and its id is "i-" plus the contact id, e.g. "i-c01".
      if (!a.phone.empty())
        c.execute(
            "INSERT INTO contact_identifiers(id, contact_id, identifier_type, raw_value, normalized_value, is_primary,"
            " created_at) VALUES (?1, ?2, 'phone', ?3, ?3, 1, 1)",
            "i-" + a.id, a.id, a.phone);
      for (const auto& tag : a.tags) {
        // A tag's id and name are the same text, and OR IGNORE keeps one row however many contacts
        // carry it.
        c.execute("INSERT OR IGNORE INTO tags(id, workspace_id, name, created_at) VALUES (?1, 'local', ?1, 1)", tag);
        c.execute("INSERT INTO contact_tags(contact_id, tag_id, created_at) VALUES (?1, ?2, 1)", a.id, tag);
      }
    }
    return 0;
  });
}

// A plain-text draft of account "acc" with the given source.
inline ojson audience_draft(const ojson& source, const std::string& body = "Hi {{display_name}}",
                            const std::string& policy = "warn", const std::string& missing = "empty") {
  // A single-variant session_text draft; policy fills unknownConsentPolicy (the tests use warn,
  // exclude and block) and missing fills missingValueBehavior (empty or block).
  return ojson{{"accountId", "acc"},
               {"name", "Launch"},
               {"messageBody", body},
               {"deliveryMode", "session_text"},
               {"unknownConsentPolicy", policy},
               {"missingValueBehavior", missing},
               {"variantMode", "single"},
               {"source", source}};
}

inline ojson paste_source(const std::vector<std::string>& destinations) {
  ojson list = ojson::array();
  // Each entry's displayName is "P " plus its destination, so a rendered name shows which pasted
  // row it came from.
  for (const auto& d : destinations) list.push_back(ojson{{"destination", d}, {"displayName", "P " + d}});
  return ojson{{"sourceType", "paste"}, {"pastedRecipients", list}};
}

inline std::vector<std::string> column_of(const ojson& preview, const char* key) {
  std::vector<std::string> out;
  // A null field reads as "-", so a whole column, such as exclusionReason where most rows have
  // none, can be compared as one vector.
  for (const auto& r : preview["recipients"]) out.push_back(r[key].is_null() ? "-" : r[key].get<std::string>());
  return out;
}

inline std::string error_detail(const ojson& err) {
  // Yields "" when detailSafe is absent or not text, so a test compares strings instead of reading
  // a non-text value.
  return err.contains("detailSafe") && err["detailSafe"].is_string() ? err["detailSafe"].get<std::string>() : "";
}
