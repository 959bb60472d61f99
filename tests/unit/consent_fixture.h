/*
 * Test fixture for the consent commands. Construction registers a contacts-changed hook that
 * counts its calls in sync_hook_calls, then inserts accounts acc-1 and acc-2 directly with SQL.
 * add_account and add_contact write rows straight into the tables, contact_state and text read
 * single values back, and record, suppress, reverse and dashboard wrap the consent commands
 * through app.ok with fixed defaults. The hook captures this, so it depends on the fixture staying
 * at one address for as long as app can raise events.
 */
#pragma once
#include <optional>
#include <string>

#include "fakes/test_app.h"

// A workspace with two messaging accounts and contacts inserted directly, for
// driving the consent commands.
struct ConsentFixture {
  TestApp app;
  int sync_hook_calls = 0;
  const std::string acc = "acc-1";
  const std::string acc2 = "acc-2";

  ConsentFixture() {
    // The hook is registered before any rows are written, so every contacts-changed event raised
    // during the fixture's life is counted.
    app.state->events.on_contacts_changed([this](AppState&) { ++sync_hook_calls; });
    add_account(acc, "Sales line");
    add_account(acc2, "Support line");
  }

  void add_account(const std::string& id, const std::string& name, bool archived = false) {
    app.db([&](Connection& c) {
      c.execute(
          "INSERT INTO messaging_accounts(id, workspace_id, display_name, transport_type, connection_state, "
          "created_at, updated_at, archived_at) VALUES (?1, 'local', ?2, 'meta_cloud', 'connected', 1, 1, ?3)",
          id, name, archived ? std::optional<int64_t>(5) : std::nullopt);
      return 0;
    });
  }

  // A contact with one phone identifier (for any account unless one is given).
  void add_contact(const std::string& id, const std::string& name, const std::string& phone,
                   std::optional<std::string> identifier_account = std::nullopt,
                   const std::string& consent = "unknown") {
    app.db([&](Connection& c) {
      c.execute(
          "INSERT INTO contacts(id, workspace_id, display_name, consent_state, created_at, updated_at) "
          "VALUES (?1, 'local', ?2, ?3, 1, 1)",
          id, name, consent);
      // The identifier id is derived as "ci-" plus the contact id, and the phone is stored
      // unchanged as both raw and normalized value; with no identifier_account given, account_id
      // is bound as NULL.
      c.execute(
          "INSERT INTO contact_identifiers(id, contact_id, account_id, identifier_type, raw_value, "
          "normalized_value, created_at) VALUES (?1, ?2, ?3, 'phone', ?4, ?4, 1)",
          "ci-" + id, id, identifier_account, phone);
      return 0;
    });
  }

  std::string contact_state(const std::string& id) {
    return app.db([&](Connection& c) {
      return c.scalar_text("SELECT consent_state FROM contacts WHERE id=?1", id).value_or("<none>");
    });
  }
  std::string text(const std::string& sql) {
    // Runs any single-value query; "<null>" stands for no row or a NULL result.
    return app.db([&](Connection& c) { return c.scalar_text(sql).value_or("<null>"); });
  }

  ojson record(const std::string& destination, const std::string& state,
               std::optional<std::string> contact = std::nullopt, const std::string& source = "customer_request") {
    // The first account is always used; contactId is added only when a contact is given.
    ojson in = {{"accountId", acc}, {"destination", destination}, {"state", state}, {"source", source}};
    if (contact) in["contactId"] = *contact;
    return app.ok("record_consent", {{"input", in}});
  }
  ojson suppress(const std::string& destination, const std::string& reason = "do_not_contact",
                 std::optional<std::string> contact = std::nullopt, const std::string& account = "") {
    // An empty account argument falls back to the first account, so the second account needs to be
    // passed explicitly.
    ojson in = {{"accountId", account.empty() ? acc : account},
                {"destination", destination},
                {"reason", reason},
                {"source", "manual"}};
    if (contact) in["contactId"] = *contact;
    return app.ok("suppress_destination", {{"input", in}});
  }
  ojson reverse(const std::string& id, const std::string& note = "customer asked again") {
    // confirmed is always sent as true, so this helper never exercises an unconfirmed reversal.
    return app.ok("reverse_suppression", {{"input", {{"suppressionId", id}, {"note", note}, {"confirmed", true}}}});
  }
  ojson dashboard(bool include_removed = false) {
    // Asks only for the first page of 50 rows, which is enough for fixtures with fewer entries.
    return app.ok("get_consent_dashboard",
                  {{"query", {{"page", 1}, {"pageSize", 50}, {"includeRemoved", include_removed}}}});
  }
};

// Repeats a UTF-8 text n times.
inline std::string repeat(const std::string& s, int n) {
  // A count of zero or less yields an empty string.
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}
