#pragma once
#include <gtest/gtest.h>

#include <string>

#include "fakes/test_app.h"

// A fresh contact book with helpers to build inputs and make contacts.
class ContactsTest : public ::testing::Test {
 protected:
  TestApp app;

  // A valid create input; fields of `overrides` replace the defaults.
  static ojson input(const ojson& overrides = ojson::object()) {
    ojson in = {{"firstName", "Ana"},       {"lastName", "Lee"},        {"displayName", ""},
                {"email", ""},              {"phone", "+60123456789"},  {"lifetimeValueMinor", 0},
                {"currencyCode", "MYR"},    {"consentState", "unknown"}};
    for (auto it = overrides.begin(); it != overrides.end(); ++it) in[it.key()] = it.value();
    return in;
  }
  ojson create(const ojson& overrides = ojson::object()) {
    return app.ok("create_contact", {{"input", input(overrides)}});
  }
  // The ErrorDto of a create that must fail.
  ojson create_error(const ojson& overrides) { return app.err("create_contact", {{"input", input(overrides)}}); }
  // Makes a contact with a distinct phone number n, one millisecond after
  // the previous one, so the default order lists the newest first.
  std::string make(int n, const ojson& overrides = ojson::object()) {
    ojson o = overrides;
    if (!o.contains("phone")) o["phone"] = "+6011" + std::to_string(10000000 + n);
    app.clock->advance(1);
    return create(o)["id"].get<std::string>();
  }
  ojson list(const ojson& query) {
    ojson q = {{"page", 1}, {"pageSize", 100}};
    for (auto it = query.begin(); it != query.end(); ++it) q[it.key()] = it.value();
    return app.ok("list_contacts", {{"query", q}});
  }
  // Display names of a page, in order.
  std::vector<std::string> names(const ojson& query) {
    std::vector<std::string> out;
    ojson page = list(query);
    for (const auto& c : page["data"]) out.push_back(c["displayName"].get<std::string>());
    return out;
  }
  ojson field(const std::string& key, const std::string& type, const ojson& options = ojson::array(),
              int64_t sort = 0) {
    return app.ok("save_contact_custom_field", {{"input",
                                                 {{"fieldKey", key},
                                                  {"label", key},
                                                  {"fieldType", type},
                                                  {"options", options},
                                                  {"sortOrder", sort}}}});
  }
  ojson action(const std::string& id, bool confirmed = true) {
    return {{"input", {{"contactId", id}, {"confirmed", confirmed}}}};
  }
  int64_t audits(const std::string& event_type) {
    return app.count("SELECT count(*) FROM audit_events WHERE event_type = '" + event_type + "'");
  }
};
