/*
 * Drives the lead source commands through TestApp: save_lead_source creates a source when no id is
 * given and updates one otherwise, archive_lead_source hides a source, and list_lead_sources
 * returns the two built-ins before custom sources. The tests pin down the name rules: trimming, an
 * 80-character limit, case-insensitive clashes with active names and exact-only clashes with
 * archived ones. They also cover which built-in operations are refused, the limit of 100 active
 * sources, and the audit rows and contacts-changed events that successes emit.
 */
#include <gtest/gtest.h>

#include "fakes/test_app.h"

namespace {

// Returns an empty string when detailSafe is absent or not a string, so NOT_FOUND cases can expect
// "".
std::string detail_of(const ojson& err) {
  return err["detailSafe"].is_string() ? err["detailSafe"].get<std::string>() : "";
}

ojson save_args(const std::string& name, const ojson& id = nullptr) {
  ojson in = {{"name", name}};
  // Leaving id out when it is null makes the command create a new source instead of updating one.
  if (!id.is_null()) in["id"] = id;
  return {{"input", in}};
}

ojson archive_args(const std::string& id, bool confirmed = true) {
  return {{"input", {{"id", id}, {"confirmed", confirmed}}}};
}

std::vector<std::string> listed(TestApp& app, bool archived) {
  std::vector<std::string> out;
  // Keeps the order the command returns, so the comparisons check ordering as well as membership.
  for (const auto& s : app.ok("list_lead_sources", {{"includeArchived", archived}})) out.push_back(s["name"]);
  return out;
}

}  // namespace

TEST(LeadSources, SaveChecksNamesAndProtectsBuiltIns) {
  TestApp app;
  int syncs = 0;
  // syncs counts contacts_changed events, to check that every successful save and the archive emit
  // one and a failure emits none.
  app.state->events.on_contacts_changed([&](AppState&) { ++syncs; });
  // The padded name is stored trimmed: " TRADE FAIR " clashes with it later, and the final DTO
  // reads "Trade fair".
  std::string fair = app.ok("save_lead_source", save_args("  Trade fair  "))["id"];
  std::string web = app.ok("save_lead_source", save_args("Website"))["id"];
  app.ok("archive_lead_source", archive_args(web));
  // One 3-byte UTF-8 character plus 79 ASCII letters is 80 characters but 82 bytes, so the limit
  // counts characters. One more x makes 81 and is refused.
  std::string with_han = std::string("\xE5\xB1\x95") + std::string(79, 'x');  // 80 characters
  struct Case {
    ojson args;
    const char* code;  // nullptr: accepted
    const char* message;
  };
  const Case cases[] = {
      {save_args(with_han), nullptr, nullptr},
      {save_args(with_han + "x"), "VALIDATION_ERROR", "lead source name must contain 1 to 80 characters"},
      {save_args("   "), "VALIDATION_ERROR", "lead source name must contain 1 to 80 characters"},
      {save_args("manual entry"), "CONFLICT", "a lead source with this name already exists"},
      {save_args(" TRADE FAIR "), "CONFLICT", "a lead source with this name already exists"},
      // An archived source keeps its exact name reserved...
      {save_args("Website"), "CONFLICT", "a lead source with this name already exists"},
      {save_args("Website", fair), "CONFLICT", "a lead source with this name already exists"},
      // ...but not other letter cases of it.
      {save_args("WEBSITE"), nullptr, nullptr},
      {save_args("Trade fair", fair), nullptr, nullptr},
      {save_args("Manual entry", "source-manual"), "CONFLICT", "built-in lead sources cannot be renamed"},
      {save_args("Walk-in", "source-import"), "CONFLICT", "built-in lead sources cannot be renamed"},
      {save_args("Walk-in", "missing"), "NOT_FOUND", ""},
  };
  // Starts at 2 for the two saves above. The three accepted cases raise it to 5, which the audit
  // count must equal, and syncs must reach 6 with the archive added.
  int saved = 2;
  for (const Case& c : cases) {
    auto out = app.call("save_lead_source", c.args);
    if (!c.code) {
      ASSERT_TRUE(out.is_ok()) << c.args.dump() << out.value.dump();
      ++saved;
      continue;
    }
    ASSERT_EQ(out.kind, CommandOutcome::Kind::ServiceError) << c.args.dump();
    EXPECT_EQ(out.value["code"], c.code) << c.args.dump();
    EXPECT_EQ(detail_of(out.value), c.message) << c.args.dump();
  }
  EXPECT_EQ(app.count("SELECT count(*) FROM audit_events WHERE event_type = 'lead_source.saved' AND entity_type = "
                      "'lead_source' AND summary_json_redacted = '{}'"),
            saved);
  EXPECT_EQ(syncs, saved + 1);  // each save and the archive, never a failure
  // Saving fair under its own current name is not a conflict. Custom sources carry a null
  // sourceKey and isBuiltin false.
  auto fair_dto = app.ok("save_lead_source", save_args("Trade fair", fair));
  EXPECT_EQ(fair_dto, ojson({{"id", fair}, {"name", "Trade fair"}, {"sourceKey", nullptr}, {"isBuiltin", false},
                             {"isArchived", false}}));
}

TEST(LeadSources, ArchiveHidesAndSavingBringsBack) {
  TestApp app;
  std::string b = app.ok("save_lead_source", save_args("beta"))["id"];
  app.ok("save_lead_source", save_args("Alpha"));
  struct Case {
    ojson args;
    const char* code;
    const char* message;
  };
  const Case cases[] = {
      {archive_args(b, false), "VALIDATION_ERROR", "lead source archival requires confirmation"},
      {archive_args("source-manual"), "CONFLICT", "built-in lead sources cannot be archived"},
      {archive_args("missing"), "NOT_FOUND", ""},
  };
  for (const Case& c : cases) {
    auto e = app.err("archive_lead_source", c.args);
    EXPECT_EQ(e["code"], c.code);
    EXPECT_EQ(detail_of(e), c.message);
  }
  EXPECT_TRUE(app.ok("archive_lead_source", archive_args(b)).is_null());
  // Archived b leaves the default list. Alpha follows the two built-ins even though beta was
  // created before it.
  EXPECT_EQ(listed(app, false), (std::vector<std::string>{"Contact import", "Manual entry", "Alpha"}));
  EXPECT_EQ(listed(app, true), (std::vector<std::string>{"Contact import", "Manual entry", "Alpha", "beta"}));
  auto all = app.ok("list_lead_sources", {{"includeArchived", true}});
  EXPECT_EQ(all[0], ojson({{"id", "source-import"}, {"name", "Contact import"}, {"sourceKey", "import"},
                           {"isBuiltin", true}, {"isArchived", false}}));
  EXPECT_EQ(all[3]["isArchived"], true);
  EXPECT_EQ(app.count("SELECT count(*) FROM audit_events WHERE event_type = 'lead_source.archived'"), 1);

  // Saving an archived source by its id makes it active again and renames it in the same call.
  auto back = app.ok("save_lead_source", save_args("Beta", b));
  EXPECT_EQ(back["isArchived"], false);
  EXPECT_EQ(listed(app, false), (std::vector<std::string>{"Contact import", "Manual entry", "Alpha", "Beta"}));
}

TEST(LeadSources, AtMostOneHundredActiveOnCreateButReactivationIsAllowed) {
  TestApp app;
  std::string parked = app.ok("save_lead_source", save_args("Parked"))["id"];
  app.ok("archive_lead_source", archive_args(parked));
  // The two built-ins plus 98 new sources make 100 active. Parked is archived and does not count.
  for (int i = 0; i < 98; ++i) app.ok("save_lead_source", save_args("Source " + std::to_string(i)));
  EXPECT_EQ(detail_of(app.err("save_lead_source", save_args("One more"))),
            "lead sources are limited to 100 active entries");
  // Reactivating an archived source is not held to the limit, so the active list reaches 101.
  app.ok("save_lead_source", save_args("Parked", parked));
  EXPECT_EQ(app.ok("list_lead_sources", {{"includeArchived", false}}).size(), 101u);
}
