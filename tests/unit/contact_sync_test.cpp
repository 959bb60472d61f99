#include <gtest/gtest.h>
#include <sys/resource.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sqlite3.h>

#include <csignal>
#include <cstring>

#include <fstream>
#include <set>

#include "application/background/queue_worker.h"
#include "application/contact_sync/snapshot_reading.h"
#include "application/contact_sync/sync_json_reader.h"
#include "application/contact_sync/sync_json_writer.h"
#include "contact_sync_fixture.h"

namespace fs = std::filesystem;

namespace {

using sync_fixture::contact_json;
using sync_fixture::entry;
using sync_fixture::put;
using sync_fixture::slurp;

TEST_F(ContactSyncTest, StatusAndUpdateFollowTheFilesAndRefuseUnknownOrMissingPeers) {
  ojson st = app.ok("contact_sync_status");
  EXPECT_EQ(st["mode"], "manual");
  EXPECT_TRUE(st["lastSyncAt"].is_null());
  ASSERT_EQ(st["peers"].size(), 5u);
  EXPECT_EQ(st["peers"][0]["appId"], "oltrana");
  EXPECT_FALSE(fs::exists(root() / "settings"));  // asking creates nothing

  struct Case {
    ojson input;
    const char* message;
  } cases[] = {
      {{{"mode", "live"}, {"appId", "parlivo"}, {"enabled", true}}, "Choose a supported companion application."},
      {{{"mode", "live"}, {"appId", "TARNELLO"}, {"enabled", true}}, "Choose a supported companion application."},
      {{{"mode", "live"}, {"appId", "tarnello"}, {"enabled", true}}, "Tarnello is not installed on this device."},
  };
  for (const auto& c : cases) {
    ojson e = app.err("contact_sync_update", {{"input", c.input}});
    EXPECT_EQ(e["detailSafe"], c.message) << c.input.dump();
    EXPECT_EQ(prefs()["mode"], "live");  // the mode is saved before the peer is checked
  }
  EXPECT_FALSE(app.plain("contact_sync_update", {{"input", {{"mode", "Live"}}}}).empty());

  install("tarnello");
  st = app.ok("contact_sync_update", {{"input", {{"mode", "live"}, {"appId", "tarnello"}, {"enabled", true}}}});
  EXPECT_TRUE(st["peers"][1]["detected"]);
  EXPECT_TRUE(st["peers"][1]["enabled"]);
  EXPECT_EQ(slurp(root() / "connections" / "parlivo--tarnello.json"), "{\n  \"enabled\": true\n}");
  // Switching off a peer that is not installed is allowed.
  st = app.ok("contact_sync_update", {{"input", {{"mode", "manual"}, {"appId", "velkari"}, {"enabled", false}}}});
  EXPECT_FALSE(st["peers"][4]["enabled"]);
  EXPECT_TRUE(fs::exists(root() / "connections" / "parlivo--velkari.json"));
}

TEST_F(ContactSyncTest, MalformedSnapshotsAreRefusedWithTheirMessage) {
  enable("tarnello");
  struct Case {
    std::string file;  // raw bytes of the peer's snapshot
    std::string message_start;
  };
  auto doc = [](const ojson& entries) { return ojson{{"version", 1}, {"appId", "tarnello"}, {"entries", entries}}.dump(); };
  auto with = [&](const ojson& o, const std::string& state = "active") {
    return doc(ojson::array({entry("s1", 5, state, contact_json(o))}));
  };
  std::string from = "Contact Sync snapshot from tarnello";
  std::vector<Case> cases = {
      {"{\"version\":2,\"appId\":\"tarnello\",\"entries\":[]}", "Contact Sync snapshot for tarnello uses an incompatible identity or version."},
      {"{\"version\":1,\"appId\":\"Tarnello\",\"entries\":[]}", "Contact Sync snapshot for tarnello uses an incompatible identity or version."},
      {"{\"version\":1,\"version\":1,\"appId\":\"tarnello\",\"entries\":[]}", "Contact Sync data is invalid: duplicate field `version` at line 1"},
      {"{\"version\":1,\"entries\":[]}", "Contact Sync data is invalid: missing field `appId`"},
      {"{\"version\":1.0,\"appId\":\"tarnello\",\"entries\":[]}", "Contact Sync data is invalid: invalid type: floating point `1.0`, expected u8"},
      {"{\"version\":256,\"appId\":\"tarnello\",\"entries\":[]}", "Contact Sync data is invalid: invalid value: integer `256`, expected u8"},
      {"{\"version\":1,\"appId\":\"tarnello\",\"entries\":[]} x", "Contact Sync data is invalid: trailing characters"},
      {"[1,\"tarnello\"]", "Contact Sync data is invalid: invalid length 2, expected struct Snapshot with 3 elements"},
      {"null", "Contact Sync data is invalid: invalid type: null, expected struct Snapshot"},
      {doc(ojson::array({entry("s1", 5, "Active")})), "Contact Sync data is invalid: unknown variant `Active`, expected one of `active`, `archived`, `deleted`"},
      {doc(ojson::array({{{"localId", "a"}, {"syncId", "s"}, {"sourceApp", "x"}, {"updatedAt", 1.5}, {"state", "active"}, {"contact", contact_json()}}})),
       "Contact Sync data is invalid: invalid type: floating point `1.5`, expected i64"},
      {doc(ojson::array({entry("s1", 5, "active", contact_json({{"telegramUserId", 42}}))})),
       "Contact Sync data is invalid: invalid type: integer `42`, expected a string"},
      {doc(ojson::array({entry("s1", 5, "active", nullptr)})), "Contact Sync data is invalid: invalid type: null, expected struct SyncContact"},
      {doc(ojson::array({entry("s1", 5), entry("s1", 6)})), "Contact Sync snapshot contains an invalid or duplicate syncId."},
      {doc(ojson::array({entry("  ", 5)})), "Contact Sync snapshot contains an invalid or duplicate syncId."},
      {with({{"phone", "12"}}), from + " contains an invalid international phone number."},
      {with({{"email", "a@b"}}), from + " contains an invalid email address."},
      {with({{"email", "a@@b.c"}}), from + " contains an invalid email address."},
      {with({{"countryName", "Malaysia"}}), from + " contains an invalid country name/code pair."},
      {with({{"language", "English"}, {"languageCode", "e1"}}), from + " contains an invalid language name/code pair."},
      {with({{"birthday", "2021-02-29"}}), from + " contains an invalid birthday."},
      {with({{"currencyCode", "RM"}}), from + " contains an invalid currency code."},
      {with({{"consent", "yes"}}), from + " contains an invalid consent value."},
      {with({{"paymentTermsDays", 3651}}), from + " contains invalid payment terms."},
      {with({{"variables", {{"Colour", {{"label", "c"}, {"variableType", "text"}, {"options", ojson::array()}, {"value", "x"}}}}}}),
       from + " contains an invalid Variable definition."},
      {with({{"variables", {{"c", {{"label", "c"}, {"variableType", "Text"}, {"options", ojson::array()}, {"value", "x"}}}}}}),
       from + " contains an invalid Variable definition."},
      {with({{"variables", {{"vip", {{"label", "v"}, {"variableType", "boolean"}, {"options", ojson::array()}, {"value", "y"}}}}}}),
       "Contact Sync received an invalid Yes / No Variable."},
      {with({{"variables", {{"n", {{"label", "n"}, {"variableType", "number"}, {"options", ojson::array()}, {"value", " 42"}}}}}}),
       "Contact Sync received an invalid number Variable."},
  };
  for (const auto& c : cases) {
    put(snap("tarnello"), c.file);
    ojson e = app.err("contact_sync_run", {{"automatic", false}});
    EXPECT_EQ(e["code"], "VALIDATION_ERROR") << c.file;
    EXPECT_EQ(e["detailSafe"].get<std::string>().rfind(c.message_start, 0), 0u)
        << c.file << "\n got: " << e["detailSafe"];
    EXPECT_EQ(app.ok("contact_sync_status")["lastError"].get<std::string>().find(c.message_start) != std::string::npos, true);
  }
  // The same rules do not apply to a deleted entry.
  put(snap("tarnello"), with({{"phone", "12"}, {"birthday", "x"}}, "deleted"));
  run();
  EXPECT_TRUE(app.ok("contact_sync_status")["lastError"].is_null());
}

TEST_F(ContactSyncTest, NewerPeerEntriesCreateUpdateArchiveAndDeleteWithCustomFields) {
  enable("tarnello");
  ojson vars = {{"tier", {{"label", "Tier"}, {"variableType", "single_select"}, {"options", {"gold", "silver"}}, {"value", "gold"}}},
                {"vip", {{"label", "VIP"}, {"variableType", "boolean"}, {"options", ojson::array()}, {"value", "true"}}}};
  // Written as this application would publish it, so that it reads back unchanged.
  auto mia = [](const ojson& o = ojson::object()) {
    ojson c = contact_json({{"displayName", "Mia Tan"}});
    for (auto it = o.begin(); it != o.end(); ++it) c[it.key()] = it.value();
    return c;
  };
  // Each peer change is made after our previous pass and before the next one.
  auto peer_time = [&] {
    app.clock->advance(1000);
    return app.clock->now_ms() - 500;
  };
  const int64_t t0 = peer_time();
  publish("tarnello", ojson::array({entry("s-mia", t0, "active", mia({{"variables", vars}, {"leadSource", "Fair"}}))}));
  ojson r = run();
  EXPECT_EQ(r["applied"], 1);
  std::string id = *app.db([](Connection& c) { return c.scalar_text("SELECT id FROM contacts WHERE email='mia@example.com'"); });
  EXPECT_EQ(app.count("SELECT COUNT(*) FROM contact_custom_field_values v JOIN contact_custom_field_definitions d "
                      "ON d.id=v.field_definition_id WHERE v.contact_id='" + id + "' AND ((d.field_key='vip' AND v.value_json='true') "
                      "OR (d.field_key='tier' AND v.value_json='\"gold\"'))"), 2);
  EXPECT_EQ(contacts_where("consent_state='opted_in' AND source_id IN (SELECT id FROM lead_sources WHERE name='Fair')"), 1);
  EXPECT_EQ(app.count("SELECT COUNT(*) FROM audit_events WHERE event_type='contact.sync_applied' AND actor_type='contact_sync'"), 1);
  // The own snapshot now holds the peer's version under our local id: the next pass skips it.
  ojson mine = own()["entries"];
  ASSERT_EQ(mine.size(), 1u);
  EXPECT_EQ(mine[0]["localId"], id);
  EXPECT_EQ(mine[0]["sourceApp"], "tarnello");
  EXPECT_EQ(mine[0]["updatedAt"], t0);
  r = run();
  EXPECT_EQ(r["applied"], 0);
  EXPECT_EQ(r["skipped"], 1);
  EXPECT_EQ(r["published"], 0);

  // Update with fewer variables, then archive, then delete.
  publish("tarnello", ojson::array({entry("s-mia", peer_time(), "active", mia({{"company", "Acme"}}))}));
  EXPECT_EQ(run()["applied"], 1);
  EXPECT_EQ(contacts_where("company='Acme'"), 1);
  EXPECT_EQ(app.count("SELECT COUNT(*) FROM contact_custom_field_values"), 0);
  publish("tarnello", ojson::array({entry("s-mia", peer_time(), "archived", mia({{"company", "Acme"}}))}));
  EXPECT_EQ(run()["archived"], 1);
  EXPECT_EQ(contacts_where("archived_at IS NOT NULL AND deleted_at IS NULL"), 1);
  publish("tarnello", ojson::array({entry("s-mia", peer_time(), "deleted", mia({{"company", "Acme"}}))}));
  EXPECT_EQ(run()["deleted"], 1);
  EXPECT_EQ(contacts_where("deleted_at IS NOT NULL AND archived_at IS NULL"), 1);
  EXPECT_EQ(app.count("SELECT COUNT(*) FROM contacts"), 1);  // never duplicated
}

TEST_F(ContactSyncTest, IdentityJoinsByEmailPhoneAndLocalIdAndTheNewestPeerWins) {
  std::string by_email = make(1, {{"email", "Ana@Example.com"}});
  std::string by_phone = make(2, {{"email", ""}, {"phone", "+60111112222"}});
  enable("tarnello");
  enable("bexford");
  // A peer knows both people already; a second peer disagrees about Ana's company with a newer version.
  publish("tarnello", ojson::array({entry("s-ana", 10, "active", contact_json({{"email", "ana@example.com"}, {"company", "Old"}})),
                                    entry("s-bo", 10, "active", contact_json({{"email", ""}, {"phone", "+60 11-11 12222"}}))}));
  const int64_t later = TestApp::kStart + 100'000;
  publish("bexford", ojson::array({entry("s-ana", later, "active", contact_json({{"email", "ana@example.com"}, {"company", "New"}}), "bexford")}));
  ojson r = run();
  EXPECT_EQ(app.count("SELECT COUNT(*) FROM contacts"), 2);
  ojson mine = own()["entries"];
  std::map<std::string, std::string> sync_of;
  for (const auto& e : mine) sync_of[e["localId"]] = e["syncId"];
  EXPECT_EQ(sync_of[by_email], "s-ana");
  EXPECT_EQ(sync_of[by_phone], "s-bo");
  EXPECT_EQ(contacts_where("id='" + by_email + "' AND company='New'"), 1);
  // The local id recorded for the identity wins over another contact with the same email, and
  // that second contact does not take over an identity our snapshot already gives to another.
  std::string twin = make(3, {{"email", "ana@example.com"}, {"allowDuplicate", true}});
  worker_pass();
  EXPECT_TRUE(app.ok("contact_sync_status")["lastError"].is_null());
  // Ana as published here differs from the peer's record (our display name,
  // our phone), so her entry is a version of ours now, made after the peer's:
  // the peer's next version comes later still.
  publish("bexford", ojson::array({entry("s-ana", later + 60'000, "active", contact_json({{"email", "ana@example.com"}, {"company", "Newest"}}), "bexford")}));
  run();
  EXPECT_EQ(contacts_where("id='" + by_email + "' AND company='Newest'"), 1);
  EXPECT_EQ(contacts_where("company='Newest'"), 1);
  std::set<std::string> ids;
  ojson entries = own()["entries"];
  for (const auto& e : entries) EXPECT_TRUE(ids.insert(e["syncId"].get<std::string>()).second);
  EXPECT_EQ(ids.size(), 3u);  // Ana, Bo and the twin: no identity given twice
  (void)twin;
}

TEST_F(ContactSyncTest, LocalChangesArePublishedOnTheNextPassAndTheHookRunsIt) {
  enable("tarnello");
  run();
  EXPECT_EQ(own()["entries"].size(), 0u);
  EXPECT_EQ(prefs()["peerSignatures"]["tarnello"], "missing");
  std::string id = make(1, {{"company", "Initech"}});
  worker_pass();  // the pass the change asked for publishes it
  ojson mine = own()["entries"];
  ASSERT_EQ(mine.size(), 1u);
  EXPECT_EQ(mine[0]["localId"], id);
  EXPECT_EQ(mine[0]["sourceApp"], "parlivo");
  EXPECT_EQ(mine[0]["contact"]["company"], "Initech");
  app.ok("trash_contact", {{"input", {{"contactId", id}, {"confirmed", true}}}});
  worker_pass();
  EXPECT_EQ(own()["entries"][0]["state"], "deleted");
  // The file is in the shared written form: two-space indentation, no final line break.
  std::string text = slurp(snap("parlivo"));
  EXPECT_EQ(text.rfind("{\n  \"version\": 1,\n  \"appId\": \"parlivo\",\n  \"entries\": [\n    {\n      \"localId\": ", 0), 0u);
  EXPECT_EQ(text.back(), '}');
}

TEST_F(ContactSyncTest, PollRunsAPassOnlyWhenAPeersFileChanged) {
  enable("tarnello");
  EXPECT_EQ(app.ok("contact_sync_poll")["published"], 0);  // first poll: signature differs from none
  publish("tarnello", ojson::array({entry("s-1", 10)}));
  EXPECT_EQ(app.ok("contact_sync_poll")["applied"], 1);
  EXPECT_EQ(app.ok("contact_sync_poll")["skipped"], 0);  // nothing changed: no pass
  // A change of our own file alone does not make a pass.
  make(5);
  worker_pass();
  EXPECT_EQ(app.ok("contact_sync_poll")["published"], 0);
  // A sibling switching a connection on (its own write of the shared file) is
  // noticed by the next poll, however many polls found nothing before.
  EXPECT_FALSE(prefs()["peerSignatures"].contains("bexford"));
  put(root() / "connections" / "bexford--parlivo.json", "{\n  \"enabled\": true\n}");
  app.ok("contact_sync_poll");
  EXPECT_EQ(prefs()["peerSignatures"]["bexford"], "missing");
}

TEST_F(ContactSyncTest, AFailedWriteLeavesOurSnapshotIntact) {
  enable("tarnello");
  make(1);
  make(2);
  worker_pass();
  std::string before = slurp(snap("parlivo"));
  ASSERT_FALSE(before.empty());
  // A read-only folder refuses the temporary file; root ignores folder
  // permissions, so there a file-size limit makes the write itself fail.
  const bool root_user = ::geteuid() == 0;
  rlimit old_limit{};
  ::getrlimit(RLIMIT_FSIZE, &old_limit);
  if (root_user) {
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit small{static_cast<rlim_t>(before.size() / 2), old_limit.rlim_max};
    ::setrlimit(RLIMIT_FSIZE, &small);
  } else {
    fs::permissions(root() / "snapshots", fs::perms::owner_read | fs::perms::owner_exec);
  }
  ojson e = app.err("contact_sync_run", {{"automatic", false}});
  if (root_user)
    ::setrlimit(RLIMIT_FSIZE, &old_limit);
  else
    fs::permissions(root() / "snapshots", fs::perms::owner_all);
  EXPECT_EQ(e["code"], "INTERNAL_ERROR");
  EXPECT_EQ(slurp(snap("parlivo")), before);
  for (const auto& f : fs::directory_iterator(root() / "snapshots")) EXPECT_EQ(f.path().extension(), ".json");
  EXPECT_FALSE(app.ok("contact_sync_status")["lastError"].get<std::string>().empty());
  // The identities survived: the next pass publishes nothing new and keeps every syncId.
  EXPECT_EQ(run()["published"], 0);
  ojson after = own()["entries"], earlier = ojson::parse(before)["entries"];
  std::set<std::string> a, b;
  for (const auto& x : after) a.insert(x["syncId"].get<std::string>());
  for (const auto& x : earlier) b.insert(x["syncId"].get<std::string>());
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.size(), 2u);
}

TEST_F(ContactSyncTest, InManualModeAutomaticPassesOnlyPublishUntilSyncNow) {
  enable("tarnello");
  app.ok("contact_sync_update", {{"input", {{"mode", "manual"}}}});
  publish("tarnello", ojson::array({entry("s-peer", TestApp::kStart + 100'000, "active",
                                          contact_json({{"displayName", "Mia Tan"}, {"email", "peer@example.com"}, {"phone", "+60195550000"}}))}));
  std::string id = make(1, {{"company", "Initech"}});
  worker_pass();  // the automatic pass the change asked for
  EXPECT_EQ(app.count("SELECT COUNT(*) FROM contacts"), 1);
  ojson mine = own()["entries"];
  ASSERT_EQ(mine.size(), 1u);
  EXPECT_EQ(mine[0]["localId"], id);
  EXPECT_FALSE(prefs()["lastSyncAt"].is_null());
  EXPECT_EQ(run(true)["applied"], 0);
  ojson r = run(false);  // "Sync now"
  EXPECT_EQ(r["applied"], 1);
  EXPECT_EQ(r["published"], 0);
  EXPECT_EQ(contacts_where("email='peer@example.com'"), 1);
  r = run(false);
  EXPECT_EQ(r["published"], 0);
  EXPECT_EQ(r["applied"], 0);
  EXPECT_EQ(r["skipped"], 2);
  mine = own()["entries"];
  ASSERT_EQ(mine.size(), 2u);
  EXPECT_LT(mine[0]["syncId"].get<std::string>(), mine[1]["syncId"].get<std::string>());
}

TEST_F(ContactSyncTest, ApplyingOverAContactLeavesOneFreshPhoneAndSearchStillFindsIt) {
  enable("tarnello");
  auto phone_rows = [&] {
    return app.db([](Connection& c) {
      std::vector<std::vector<std::string>> rows;
      auto st = c.prepare(
          "SELECT id,raw_value,normalized_value,is_primary,created_at,COALESCE(account_id,'-'),"
          "COALESCE(country_code,'-') FROM contact_identifiers WHERE identifier_type='phone'");
      while (st.step()) {
        std::vector<std::string> r;
        for (int k = 0; k < 7; ++k) r.push_back(st.is_null(k) ? "" : st.text(k));
        rows.push_back(r);
      }
      return rows;
    });
  };
  auto found_by = [&](const std::string& digits) { return list({{"search", digits}})["total"].get<int64_t>(); };
  auto fragments_consistent = [&] {
    return app.db([](Connection& c) {
      try {
        c.exec("INSERT INTO contact_identifier_fragments(contact_identifier_fragments) VALUES('integrity-check')");
        c.exec("INSERT INTO search_index(search_index) VALUES('integrity-check')");
        return true;
      } catch (const DbError&) {
        return false;
      }
    });
  };
  struct Case {
    const char* phone;
    const char* company;
    const char* searched;  // digits that must find the contact ("" for none)
    const char* gone;      // digits that must no longer find it ("" for none)
  };
  const Case cases[] = {
      {"+60198765432", "Alpha", "98765432", ""},
      {"+60198765432", "Bravo", "98765432", ""},  // the number stays: its row is renewed in place
      {"+60191112222", "Charlie", "91112222", "98765432"},
      {"", "Delta", "", "91112222"},
  };
  std::string previous_id;
  std::string previous_company;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.company);
    app.clock->advance(1000);
    publish("tarnello", ojson::array({entry("s-mia", app.clock->now_ms() - 500, "active",
                                            contact_json({{"displayName", "Mia Tan"}, {"phone", c.phone}, {"company", c.company}}))}));
    ASSERT_EQ(run()["applied"], 1);
    EXPECT_EQ(contacts_where("company='" + std::string(c.company) + "' AND email='mia@example.com'"), 1);
    auto rows = phone_rows();
    if (std::string(c.phone).empty()) {
      EXPECT_TRUE(rows.empty());
    } else {
      ASSERT_EQ(rows.size(), 1u);
      EXPECT_NE(rows[0][0], previous_id);  // a fresh identifier every time
      EXPECT_EQ(rows[0][1], c.phone);
      EXPECT_EQ(rows[0][2], c.phone);
      EXPECT_EQ(rows[0][3], "1");
      EXPECT_EQ(rows[0][4], std::to_string(app.clock->now_ms()));
      EXPECT_EQ(rows[0][5], "-");
      EXPECT_EQ(rows[0][6], "-");
      previous_id = rows[0][0];
    }
    if (*c.searched) {
      EXPECT_EQ(found_by(c.searched), 1);
    }
    if (*c.gone) {
      EXPECT_EQ(found_by(c.gone), 0);
    }
    // The name search follows the company too.
    EXPECT_EQ(found_by(c.company), 1);
    if (!previous_company.empty()) {
      EXPECT_EQ(found_by(previous_company), 0);
    }
    previous_company = c.company;
    EXPECT_TRUE(fragments_consistent());
  }
  EXPECT_EQ(app.count("SELECT COUNT(*) FROM contacts"), 1);
  EXPECT_EQ(app.count("SELECT COUNT(*) FROM audit_events WHERE event_type='contact.sync_applied'"), 4);
}

TEST_F(ContactSyncTest, ChangesBehindThePassesBackAreNoticedByTheNextPass) {
  enable("tarnello");
  std::string id = make(1, {{"company", "Initech"}});
  worker_pass();  // publishes it
  EXPECT_EQ(run()["published"], 0);
  auto entry_company = [&] { return own()["entries"][0]["contact"]["company"].get<std::string>(); };

  // A write to the contact book that runs no pass (say by another module's own
  // statement) is published by the next pass all the same.
  app.db([&](Connection& c) { c.execute("UPDATE contacts SET company='Behind' WHERE id=?1", id); });
  EXPECT_EQ(run()["published"], 1);
  EXPECT_EQ(entry_company(), "Behind");
  EXPECT_EQ(run()["published"], 0);

  // Our snapshot file replaced by another file of the same size and
  // modification time is read again: the edit is noticed and undone.
  auto replace_keeping_size_and_time = [&](const fs::path& file, const std::string& from, const std::string& to) {
    struct stat before {};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    std::string text = slurp(file);
    size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos);
    text.replace(at, from.size(), to);
    fs::path tmp = file.string() + ".new";
    put(tmp, text);
    fs::rename(tmp, file);
    timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    struct stat after {};
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    ASSERT_EQ(after.st_size, before.st_size);
  };
  replace_keeping_size_and_time(snap("parlivo"), "\"Behind\"", "\"Xehind\"");
  EXPECT_EQ(run()["published"], 1);
  EXPECT_EQ(entry_company(), "Behind");

  // An own file that became invalid the same way fails the pass.
  replace_keeping_size_and_time(snap("parlivo"), "\"consent\": \"unknown\"", "\"consent\": \"unkn0wn\"");
  EXPECT_EQ(app.err("contact_sync_run", {{"automatic", false}})["code"], "VALIDATION_ERROR");
  fs::remove(snap("parlivo"));
  run();

  // A peer's file replaced by one of the same size and time is read again too.
  const int64_t at = app.clock->now_ms() + 60'000;
  publish("tarnello", ojson::array({entry("s-new", at, "active",
                                          contact_json({{"email", "neo@example.com"}, {"company", "Alpha"}}))}));
  EXPECT_EQ(run()["applied"], 1);
  replace_keeping_size_and_time(snap("tarnello"), "\"updatedAt\": " + std::to_string(at),
                                "\"updatedAt\": " + std::to_string(at + 1));
  replace_keeping_size_and_time(snap("tarnello"), "\"Alpha\"", "\"Omega\"");
  EXPECT_EQ(run()["applied"], 1);
  EXPECT_EQ(contacts_where("email='neo@example.com' AND company='Omega'"), 1);
}

TEST(ContactSyncFormat, WrittenSnapshotsReadBackEqualAndKeepTheSharedEscapes) {
  contact_sync::Snapshot s;
  s.app_id = "parlivo";
  contact_sync::SnapshotEntry e;
  e.sync_id = "x";
  e.contact.notes = std::string("q\"b\\t\tn\n\x01 \xC3\xA9/");
  e.contact.payment_terms_days = 30;
  e.contact.variables["ab"] = {"AB", "multi_select", {"a", "b"}, "[\"a\"]"};
  e.contact.variables["a_b"] = {};
  e.contact.variables["a1"] = {};
  s.entries.push_back(e);
  std::string text = contact_sync::encode_snapshot(s);
  EXPECT_NE(text.find("\"notes\": \"q\\\"b\\\\t\\tn\\n\\u0001 \xC3\xA9/\""), std::string::npos);
  EXPECT_LT(text.find("\"a1\""), text.find("\"a_b\""));
  EXPECT_LT(text.find("\"a_b\""), text.find("\"ab\""));
  contact_sync::Snapshot back;
  std::string err;
  ASSERT_TRUE(contact_sync::parse_snapshot(text, back, err)) << err;
  ASSERT_EQ(back.entries.size(), 1u);
  EXPECT_TRUE(back.entries[0].contact == e.contact);
}

// The reader takes a file piece by piece as it reads it, and reads a peer's
// new snapshot over the memory of its previous one. Neither may change what is
// read: every piece boundary (down to single bytes, inside escapes, multi-byte
// characters, numbers and keys) gives the record or the message, line and
// column of reading all the bytes at once, and a snapshot read over another
// keeps nothing of it.
TEST(ContactSyncFormat, ReadingPieceByPieceOrOverAnEarlierSnapshotChangesNothing) {
  auto doc = [](const ojson& entries) { return ojson{{"version", 1}, {"appId", "tarnello"}, {"entries", entries}}.dump(2); };
  ojson vars = {{"tier", {{"label", "Tier"}, {"variableType", "single_select"}, {"options", {"gold", "silver"}}, {"value", "gold"}}}};
  ojson rich = entry("s1", -5, "archived", contact_json({{"notes", "caf\u00e9 \"q\" \\ \t \xF0\x9F\x98\x80 end"}, {"paymentTermsDays", 30},
                                                        {"variables", vars}, {"company", std::string(300, 'c')}}));
  rich["unknown"] = {{"nested", {1, 2.5, {{"a", nullptr}}}}, {"t", true}};
  ojson plain = entry("s2", 9007199254740993, "deleted");
  plain["contact"].erase("paymentTermsDays");
  std::string valid = doc(ojson::array({rich, plain}));
  // Written by hand where the JSON writer would not produce the bytes.
  std::string escaped = "{\"version\":1,\"appId\":\"tar\\u006eello\",\"entries\":[[\"l\",\"s\\ud83d\\ude00\",\"x\",7,{\"deleted\":null}," +
                        contact_json().dump() + "]]}";
  std::vector<std::string> inputs = {
      valid,
      escaped,
      doc(ojson::array()),
      valid.substr(0, valid.size() / 2),                       // ends inside the entries
      valid + "\n x",                                          // text after the value
      "{\"version\":1,\"appId\":\"t\\q\",\"entries\":[]}",     // bad escape
      "{\"version\":1,\"appId\":\"t\\ud800x\",\"entries\":[]}",  // lone surrogate
      "{\"version\":1,\"appId\":\"t\xC3(\",\"entries\":[]}",   // broken UTF-8
      "{\"version\":1,\"appId\":\"t\",\"entries\":[],\"x\":tru",  // ends inside a literal
      "{\"version\":-0,\"appId\":\"t\",\"entries\":[]}",
      "{\"version\":1e,\"appId\":\"t\",\"entries\":[]}",
      doc(ojson::array({entry("s1", 5, "active", contact_json({{"paymentTermsDays", 1.5}}))})),
      doc(ojson::array({entry("s1", 5, "active", contact_json({{"email", 5}}))})),
  };
  auto encoded = [](const contact_sync::Snapshot& s) { return contact_sync::encode_snapshot(s); };
  for (const std::string& input : inputs) {
    contact_sync::Snapshot whole;
    std::string whole_error;
    bool whole_ok = contact_sync::parse_snapshot(input, whole, whole_error);
    for (size_t piece : {size_t{1}, size_t{2}, size_t{3}, size_t{7}, size_t{4096}}) {
      size_t at = 0;
      contact_sync::ByteSource source = [&](char* buffer, size_t size) -> std::ptrdiff_t {
        size_t n = std::min({piece, size, input.size() - at});
        std::memcpy(buffer, input.data() + at, n);
        at += n;
        return static_cast<std::ptrdiff_t>(n);
      };
      contact_sync::Snapshot pieces;
      std::string error;
      ASSERT_EQ(contact_sync::parse_snapshot(source, input.size(), pieces, error), whole_ok) << input << "\n" << piece;
      EXPECT_EQ(error, whole_error) << input << "\n" << piece;
      if (whole_ok) {
        EXPECT_EQ(encoded(pieces), encoded(whole)) << input << "\n" << piece;
      }
    }
  }

  // Read over an earlier snapshot with more entries, variables and payment
  // terms, and over a failed read: the same as read afresh.
  std::string smaller = doc(ojson::array({plain}));
  contact_sync::Snapshot fresh, reused;
  std::string err;
  ASSERT_TRUE(contact_sync::parse_snapshot(smaller, fresh, err)) << err;
  ASSERT_TRUE(contact_sync::parse_snapshot(valid, reused, err)) << err;
  ASSERT_TRUE(contact_sync::parse_snapshot(smaller, reused, err)) << err;
  EXPECT_EQ(encoded(reused), encoded(fresh));
  std::string plain_active = doc(ojson::array({entry("s2", 9007199254740993, "active", plain["contact"])}));
  ASSERT_TRUE(contact_sync::parse_snapshot(plain_active, fresh, err)) << err;
  EXPECT_FALSE(contact_sync::parse_snapshot(valid.substr(0, valid.size() - 40), reused, err));
  ASSERT_TRUE(contact_sync::parse_snapshot(plain_active, reused, err)) << err;
  EXPECT_EQ(encoded(reused), encoded(fresh));

  // A source that cannot go on ends the reading without a message of its own.
  contact_sync::ByteSource broken = [](char*, size_t) -> std::ptrdiff_t { return -1; };
  contact_sync::Snapshot none;
  err = "x";
  EXPECT_FALSE(contact_sync::parse_snapshot(broken, 0, none, err));
  EXPECT_EQ(err, "");
}

}  // namespace

namespace {
// Counts rows written into one table of a connection and calls `at_count`
// after each; removed when it goes out of scope.
class RowCounter {
 public:
  RowCounter(Connection& c, std::string table, std::function<void(int)> at_count)
      : db_(c.raw()), table_(std::move(table)), at_count_(std::move(at_count)) {
    sqlite3_update_hook(db_, &RowCounter::hook, this);
  }
  ~RowCounter() { sqlite3_update_hook(db_, nullptr, nullptr); }

 private:
  static void hook(void* self, int op, const char*, const char* table, sqlite3_int64) {
    auto* me = static_cast<RowCounter*>(self);
    if (op == SQLITE_INSERT && me->table_ == table) me->at_count_(++me->count_);
  }
  sqlite3* db_;
  std::string table_;
  std::function<void(int)> at_count_;
  int count_ = 0;
};
}  // namespace

TEST_F(ContactSyncTest, APassStopsBetweenEntriesAtShutdownAndTheNextOneGoesOn) {
  enable("tarnello");
  ojson entries = ojson::array();
  for (int i = 0; i < 10; ++i)
    entries.push_back(entry("s-" + std::to_string(i), TestApp::kStart + 1000, "active",
                            contact_json({{"displayName", "Mia Tan"},
                                          {"email", "p" + std::to_string(i) + "@example.com"},
                                          {"phone", "+6019555" + std::to_string(1000 + i)}})));
  publish("tarnello", entries);
  {
    // The application starts to stop while the third entry is applied.
    RowCounter applied(app.state->db.connection_unlocked(), "audit_events", [&](int n) {
      if (n == 3) app.state->stopping = true;
    });
    ojson e = app.err("contact_sync_run", {{"automatic", false}});
    EXPECT_EQ(e["code"], "INTERNAL_ERROR");
    EXPECT_EQ(e["detailSafe"], "Contact sync stopped because Parlivo is closing; the next sync goes on from there.");
  }
  // What was applied stays, and our snapshot says so.
  EXPECT_EQ(contacts_where("1"), 3);
  ojson mine = own()["entries"];
  ASSERT_EQ(mine.size(), 3u);
  for (const auto& m : mine) {
    EXPECT_EQ(m["sourceApp"], "tarnello");
    EXPECT_EQ(contacts_where("id='" + m["localId"].get<std::string>() + "'"), 1);
  }
  EXPECT_FALSE(app.ok("contact_sync_status")["lastError"].is_null());
  // No further pass starts while stopping.
  EXPECT_EQ(app.err("contact_sync_run", {{"automatic", false}})["code"], "INTERNAL_ERROR");
  EXPECT_EQ(contacts_where("1"), 3);

  app.state->stopping = false;  // the next start of the application
  // The peer's file was not recorded as seen: the next poll runs a pass.
  ojson r = app.ok("contact_sync_poll");
  EXPECT_EQ(r["applied"], 7);
  EXPECT_EQ(r["skipped"], 3);
  EXPECT_EQ(r["published"], 0);
  EXPECT_EQ(contacts_where("1"), 10);
  EXPECT_EQ(own()["entries"].size(), 10u);
  EXPECT_TRUE(app.ok("contact_sync_status")["lastError"].is_null());
}

TEST_F(ContactSyncTest, SavesAnswerBeforeThePassAndTheWorkerMakesOnePassOfABurst) {
  enable("tarnello");
  run();
  // Each write replaces the file (and may reuse a freed inode): its change time tells.
  auto settings_written = [&] {
    struct stat st {};
    ::stat((root() / "settings" / "parlivo.json").c_str(), &st);
    return std::to_string(st.st_ino) + "@" + std::to_string(st.st_ctim.tv_sec) + "." + std::to_string(st.st_ctim.tv_nsec);
  };
  const std::string before = slurp(snap("parlivo"));
  std::string a = make(1);
  make(2);
  app.ok("trash_contact", {{"input", {{"contactId", a}, {"confirmed", true}}}});
  // The saves answered without running a pass on their own thread.
  EXPECT_EQ(slurp(snap("parlivo")), before);
  auto written = settings_written();
  worker_pass();  // one pass publishes all three changes
  ojson mine = own()["entries"];
  ASSERT_EQ(mine.size(), 2u);
  std::set<std::string> states;
  for (const auto& m : mine) states.insert(m["state"].get<std::string>());
  EXPECT_EQ(states, (std::set<std::string>{"active", "deleted"}));
  EXPECT_NE(settings_written(), written);
  // The request was taken: the next worker pass runs no sync pass.
  written = settings_written();
  worker_pass();
  EXPECT_EQ(settings_written(), written);
}

namespace {
// A peer that rewrites its file while a pass applies it: the pass reads the
// whole entries it applies from the file at their places, so it must notice
// the new file, read it again and go on from it; and give up with a clear
// error, applying nothing half-read, when the file never holds still.
TEST_F(ContactSyncTest, APeerFileRewrittenDuringThePassIsReadAgainAndThePassGoesOnFromIt) {
  enable("tarnello");
  const int n = 600;  // more than one batch of applied entries
  auto entries_at = [&](int64_t at, const std::string& company) {
    ojson list = ojson::array();
    for (int i = 0; i < n; ++i)
      list.push_back(entry("s-" + std::to_string(i), at, "active",
                           contact_json({{"email", "p" + std::to_string(i) + "@example.com"},
                                         {"phone", "+6019" + std::to_string(2000000 + i)},
                                         {"company", company}})));
    return list;
  };
  const int64_t t0 = TestApp::kStart + 1000;
  publish("tarnello", entries_at(t0, "First"));
  {
    // The peer writes a newer version of every entry once the first is applied.
    RowCounter applied(app.state->db.connection_unlocked(), "audit_events", [&](int count) {
      if (count == 1) publish("tarnello", entries_at(t0 + 1, "Second"));
    });
    ojson r = run();
    EXPECT_GE(r["applied"].get<int64_t>(), n);
  }
  EXPECT_EQ(contacts_where("company='Second'"), n);
  EXPECT_EQ(contacts_where("1"), n);
  ojson mine = own()["entries"];
  ASSERT_EQ(mine.size(), static_cast<size_t>(n));
  for (const auto& m : mine) EXPECT_EQ(m["updatedAt"], t0 + 1);

  // A file that changes under every batch: the pass stops after a few reads.
  int64_t at = t0 + 2;
  {
    RowCounter applied(app.state->db.connection_unlocked(), "audit_events", [&](int count) {
      if (count % 512 == 1) publish("tarnello", entries_at(++at, "Moving"));
    });
    publish("tarnello", entries_at(at, "Moving"));
    ojson e = app.err("contact_sync_run", {{"automatic", false}});
    EXPECT_EQ(e["code"], "INTERNAL_ERROR");
    EXPECT_EQ(e["detailSafe"],
              "Contact sync could not finish because a companion application kept changing its contacts; the next "
              "sync tries again.");
  }
  EXPECT_FALSE(app.ok("contact_sync_status")["lastError"].is_null());
  // Once the file holds still, the next pass brings everything to its last version.
  run();
  EXPECT_EQ(contacts_where("company='Moving'"), n);
  ojson last = own()["entries"];
  for (const auto& m : last) EXPECT_EQ(m["updatedAt"], at);
}
}  // namespace
