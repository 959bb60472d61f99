// Contact sync against what a sibling application may do to the shared
// folder while this application runs: passes asked for at the same time from
// the worker and from a command, versions dated far ahead, files with values
// no contact can hold, and a folder that cannot be written.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <barrier>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <thread>

#include "contact_sync_fixture.h"

namespace fs = std::filesystem;
using sync_fixture::contact_json;
using sync_fixture::entry;
using sync_fixture::put;
using sync_fixture::slurp;

namespace {

// The worker's pass waits a moment for the saves that follow the first one;
// asked for long ago, it runs at once.
void ask_worker_pass_now(AppState& s) {
  s.worker_requests.take("contact_sync.pass");
  s.worker_requests.request("contact_sync.pass", 0);
}

// A contact as this application publishes it, so that it reads back unchanged.
ojson published_contact(const std::string& email, const std::string& phone) {
  return contact_json({{"displayName", "Mia Tan"}, {"email", email}, {"phone", phone}});
}

// The pass the worker runs after saves and a "Sync now" started together:
// whichever order they end in, the own snapshot must hold what running the
// two one after the other gives: every contact once, under the identity of the
// peer's entry it was applied from, with the peer's version (not a version of
// ours stamped at the time of applying).
TEST_F(ContactSyncTest, AWorkerPassAndACommandPassAtOnceKeepWhatEitherRecorded) {
  enable("tarnello");
  run();
  ojson peer = ojson::array();
  std::map<std::string, int64_t> peer_versions;  // syncId -> updatedAt
  std::string trashed_earlier;
  for (int round = 0; round < 25; ++round) {
    SCOPED_TRACE(round);
    app.clock->advance(10'000);
    // A few saves of our own (a removal among them) ask the worker for a pass...
    std::string kept = make(2 * round);
    std::string removed = make(2 * round + 1);
    app.ok("trash_contact", action(removed));
    // ...while a sibling publishes a newer person, and the user asks for a pass.
    const std::string sync_id = "s-" + std::to_string(round);
    const int64_t at = app.clock->now_ms() - 1;
    peer.push_back(entry(sync_id, at, "active",
                         published_contact("p" + std::to_string(round) + "@peer.example",
                                           "+6019" + std::to_string(3000000 + round))));
    peer_versions[sync_id] = at;
    publish("tarnello", peer);
    ask_worker_pass_now(*app.state);

    std::barrier start(2);
    std::thread worker([&] {
      start.arrive_and_wait();
      worker_pass();
    });
    start.arrive_and_wait();
    if (round % 2)
      app.ok("contact_sync_poll");  // the peer's file changed: the poll runs a pass
    else
      run();
    worker.join();

    ojson mine = own()["entries"];
    std::map<std::string, int> local_ids;
    for (const auto& e : mine) {
      std::string sync_id_of = e["syncId"], local_id = e["localId"];
      ++local_ids[local_id];
      auto peer_entry = peer_versions.find(sync_id_of);
      if (peer_entry != peer_versions.end()) {
        EXPECT_EQ(e["sourceApp"], "tarnello") << sync_id_of;
        EXPECT_EQ(e["updatedAt"], peer_entry->second) << sync_id_of;
        EXPECT_EQ(e["state"], "active") << sync_id_of;
        EXPECT_EQ(contacts_where("id='" + local_id + "' AND email='" + e["contact"]["email"].get<std::string>() + "'"),
                  1)
            << sync_id_of;
      } else {
        EXPECT_EQ(e["sourceApp"], "parlivo") << sync_id_of;
        const bool gone = local_id == removed || local_id == trashed_earlier;
        EXPECT_EQ(e["state"], contacts_where("id='" + local_id + "' AND deleted_at IS NOT NULL") ? "deleted" : "active")
            << local_id << (gone ? " (removed)" : "");
      }
    }
    // Every contact once, and nothing else.
    EXPECT_EQ(static_cast<int64_t>(local_ids.size()), contacts_where("1"));
    for (const auto& [id, n] : local_ids) EXPECT_EQ(n, 1) << id;
    EXPECT_EQ(static_cast<int64_t>(mine.size()), contacts_where("1"));
    (void)kept;
    trashed_earlier = removed;
    if (HasFailure()) break;
  }
  // Nothing was left half-recorded: a further pass has nothing to publish or apply.
  ojson r = run();
  EXPECT_EQ(r["published"], 0);
  EXPECT_EQ(r["applied"], 0);
  EXPECT_EQ(app.count("SELECT COUNT(*) FROM audit_events WHERE event_type='contact.sync_applied'"), 25);
}

// A peer change the worker's pass applies changes the page the user has open:
// the next poll reports it, as the interface reloads the page on a poll's counts.
TEST_F(ContactSyncTest, WhatTheWorkersPassAppliedIsReportedByTheNextPoll) {
  enable("tarnello");
  run();
  app.ok("contact_sync_poll");
  publish("tarnello", ojson::array({entry("s-1", app.clock->now_ms() - 1, "active",
                                          published_contact("p1@peer.example", "+60193000001")),
                                    entry("s-2", app.clock->now_ms() - 1, "archived",
                                          published_contact("p2@peer.example", "+60193000002"))}));
  make(1);  // a save: its pass, on the worker, also takes the peer's change
  worker_pass();
  EXPECT_EQ(contacts_where("email LIKE '%@peer.example'"), 2);
  ojson polled = app.ok("contact_sync_poll");
  EXPECT_EQ(polled["applied"], 1);
  EXPECT_EQ(polled["archived"], 1);
  // Reported once.
  polled = app.ok("contact_sync_poll");
  EXPECT_EQ(polled["applied"], 0);
  EXPECT_EQ(polled["archived"], 0);
}

// A sibling whose clock runs ahead (or a file that claims a far date): the
// user's later edit must still win, at this pass and every later one.
TEST_F(ContactSyncTest, ALocalEditWinsOverAPeerVersionDatedInTheFuture) {
  enable("tarnello");
  const int64_t year_2100 = 4'102'444'800'000, in_9999 = 253'380'000'000'000;
  // The latest version a peer may hold: one millisecond before the last of
  // 9999, so that an edit here can still be dated after it.
  const int64_t latest = 253'402'300'799'998;
  struct Case {
    const char* name;
    int64_t at;
  } cases[] = {{"2100", year_2100}, {"9999", in_9999}, {"latest", latest}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ++n;
    const std::string email = "f" + std::to_string(n) + "@peer.example", sync_id = std::string("s-") + c.name;
    publish("tarnello", ojson::array({entry(sync_id, c.at, "active",
                                            published_contact(email, "+6019400000" + std::to_string(n)))}));
    ASSERT_EQ(run()["applied"], 1);
    std::string id = *app.db([&](Connection& conn) {
      return conn.scalar_text("SELECT id FROM contacts WHERE email='" + email + "'");
    });
    ojson upd = input({{"firstName", "Edited"}, {"lastName", "Here"}, {"email", email},
                       {"phone", "+6019400000" + std::to_string(n)}});
    upd["id"] = id;
    app.ok("update_contact", {{"input", upd}});
    worker_pass();  // the pass the edit asked for
    for (int pass = 0; pass < 2; ++pass) run();
    EXPECT_EQ(contacts_where("id='" + id + "' AND first_name='Edited'"), 1);
    for (const auto& e : own()["entries"])
      if (e["syncId"] == sync_id) {
        EXPECT_EQ(e["sourceApp"], "parlivo");
        EXPECT_EQ(e["updatedAt"], c.at + 1);
        EXPECT_EQ(e["contact"]["firstName"], "Edited");
      }
  }

  // Values this application writes in its own form (an e-mail in capitals, a
  // spaced phone, a name longer than a contact holds) are applied once and
  // published once in our form; then nothing moves any more.
  const int64_t audits_before = audits("contact.sync_applied");
  publish("tarnello", ojson::array({entry("s-shouting", year_2100, "active",
                                          contact_json({{"email", "LOUD@PEER.EXAMPLE"},
                                                        {"phone", "+60 19-500 0001"},
                                                        {"firstName", std::string(200, 'n')}}))}));
  EXPECT_EQ(run()["applied"], 1);
  ojson second = run();
  EXPECT_EQ(second["applied"], 0);
  EXPECT_EQ(second["published"], 1);
  ojson third = run();
  EXPECT_EQ(third["applied"], 0);
  EXPECT_EQ(third["published"], 0);
  EXPECT_EQ(audits("contact.sync_applied"), audits_before + 1);

  // A version that leaves no later millisecond in the year 9999, whatever its
  // state, is refused: an edit here could at best tie with it, and tarnello
  // wins a tie (its name sorts after ours) at every pass.
  const int64_t refused[] = {253'402'300'799'999, 253'402'300'800'000, INT64_MAX};
  for (int64_t at : refused) {
    for (const char* state : {"active", "deleted"}) {
      publish("tarnello", ojson::array({entry("s-far", at, state, published_contact("far@peer.example", "+60195550009"))}));
      ojson e = app.err("contact_sync_run", {{"automatic", false}});
      EXPECT_EQ(e["code"], "VALIDATION_ERROR") << at << " " << state;
      EXPECT_EQ(e["detailSafe"], "Contact Sync snapshot from tarnello contains an invalid updatedAt.") << at << state;
    }
  }
  EXPECT_EQ(contacts_where("email='far@peer.example'"), 0);
}

// The peak of the process's resident memory since reset_peak_rss(), in MiB.
long peak_rss_mib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6)) / 1024;
  return -1;
}
void reset_peak_rss() { std::ofstream("/proc/self/clear_refs") << "5"; }
long rss_mib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6)) / 1024;
  return -1;
}

// A peer snapshot with one 64 MiB value, wherever it stands: the file is
// refused while it is read, the pass takes no more memory than a few entries
// would, and the error quotes no more than a short excerpt.
TEST_F(ContactSyncTest, APeerValueLongerThanAnyMemberCanHoldIsRefusedWhileRead) {
  enable("tarnello");
  const size_t huge = size_t{64} << 20;
  // The file written in pieces around the huge value, which is never held whole.
  auto publish_with = [&](const std::string& before, char fill, const std::string& after) {
    fs::create_directories(snap("tarnello").parent_path());
    fs::path tmp = snap("tarnello").string() + ".sibling.tmp";
    {
      std::ofstream out(tmp, std::ios::binary);
      out << before;
      std::string chunk(1 << 20, fill);
      for (size_t done = 0; done < huge; done += chunk.size()) out << chunk;
      out << after;
    }
    fs::rename(tmp, snap("tarnello"));
  };
  // Splits an entry's text at a marker value, so the huge value goes in its place.
  auto around = [](const ojson& e, const std::string& marker) {
    std::string doc = ojson{{"version", 1}, {"appId", "tarnello"}, {"entries", ojson::array({e})}}.dump();
    size_t at = doc.find(marker);
    return std::make_pair(doc.substr(0, at), doc.substr(at + marker.size()));
  };
  const std::string M = "@@HUGE@@";
  ojson var = {{"label", "Tier"}, {"variableType", "text"}, {"options", ojson::array()}, {"value", "gold"}};
  struct Case {
    const char* where;
    ojson entry;
    char fill;
    const char* message_start;
  } cases[] = {
      {"a first name", entry("s-1", 5, "active", contact_json({{"firstName", M}})), 'n',
       "Contact Sync data is invalid: a string longer than 65536 bytes"},
      {"notes", entry("s-1", 5, "active", contact_json({{"notes", M}})), 'n',
       "Contact Sync data is invalid: a string longer than 65536 bytes"},
      {"the syncId", entry(M, 5), 's', "Contact Sync data is invalid: a string longer than 65536 bytes"},
      {"updatedAt, as a string", [&] { ojson e = entry("s-1", 5); e["updatedAt"] = M; return e; }(), '7',
       "Contact Sync data is invalid: an entry longer than 2097152 bytes"},
      {"the state", entry("s-1", 5, M), 'a', "Contact Sync data is invalid: an entry longer than 2097152 bytes"},
      {"a variable's value", [&] {
         ojson v = var;
         v["value"] = M;
         return entry("s-1", 5, "active", contact_json({{"variables", {{"tier", v}}}}));
       }(), 'g', "Contact Sync data is invalid: a string longer than 65536 bytes"},
      {"a variable's key", entry("s-1", 5, "active", contact_json({{"variables", {{M, var}}}})), 'k',
       "Contact Sync data is invalid: a string longer than 65536 bytes"},
      {"a member not in the format", [&] { ojson e = entry("s-1", 5); e["contact"]["extra"] = M; return e; }(), 'x',
       "Contact Sync data is invalid: an entry longer than 2097152 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    auto [before, after] = around(c.entry, "\"" + M + "\"");
    publish_with(before + "\"", c.fill, "\"" + after);
    const long base = rss_mib();
    reset_peak_rss();
    ojson e = app.err("contact_sync_run", {{"automatic", false}});
    const long peak = peak_rss_mib();
    EXPECT_EQ(e["code"], "VALIDATION_ERROR");
    std::string detail = e["detailSafe"];
    EXPECT_EQ(detail.rfind(c.message_start, 0), 0u) << detail.substr(0, 300);
    EXPECT_LT(e.dump().size(), 600u) << "the answer quotes the value";
    EXPECT_LT(peak - base, 32) << "MiB taken while reading a file with one value of 64 MiB";
    EXPECT_EQ(contacts_where("1"), 0);
  }
  // A value of a wrong kind, long but within an entry's bound, is quoted by
  // its first characters only.
  struct Quoted {
    const char* where;
    ojson entry;
    const char* message_start;
  } quoted[] = {
      {"updatedAt, as a string", [&] { ojson e = entry("s-1", 5); e["updatedAt"] = std::string(1 << 20, '7'); return e; }(),
       "Contact Sync data is invalid: invalid type: string \"7777777777"},
      {"the state", entry("s-1", 5, std::string(1 << 20, 'a')), "Contact Sync data is invalid: unknown variant `aaaaaaaaaa"},
  };
  for (const Quoted& q : quoted) {
    publish("tarnello", ojson::array({q.entry}));
    ojson e = app.err("contact_sync_run", {{"automatic", false}});
    std::string detail = e["detailSafe"];
    EXPECT_EQ(detail.rfind(q.message_start, 0), 0u) << q.where << ": " << detail.substr(0, 300);
    EXPECT_LT(e.dump().size(), 600u) << q.where;
  }
  // A number of 64 MiB digits.
  auto [before, after] = around(entry("s-1", 424242), "424242");
  publish_with(before, '9', after);
  ojson e = app.err("contact_sync_run", {{"automatic", false}});
  EXPECT_EQ(e["detailSafe"].get<std::string>().rfind("Contact Sync data is invalid: a number longer than", 0), 0u);
  // A huge member outside the entries is stepped over without being kept.
  publish_with("{\"version\":1,\"appId\":\"tarnello\",\"ignored\":\"", 'i',
               "\",\"entries\":" + ojson::array({entry("s-ok", 5, "active", published_contact("ok@peer.example", "+60195550100"))}).dump() + "}");
  const long base = rss_mib();
  reset_peak_rss();
  EXPECT_EQ(run()["applied"], 1);
  EXPECT_LT(peak_rss_mib() - base, 32);
  fs::remove(snap("tarnello"));
}

// A text holding the NUL character, in any text member: no local save takes
// such a text, so no pass applies it (the contact could never be saved again).
TEST_F(ContactSyncTest, APeerTextWithTheNulCharacterMakesTheSnapshotInvalid) {
  enable("tarnello");
  const std::string nul("\0", 1);
  const char* members[] = {"firstName",   "lastName",   "displayName", "email",          "phone",
                           "address",     "postalCode", "countryName", "countryCode",    "company",
                           "jobTitle",    "birthday",   "language",    "languageCode",   "currencyCode",
                           "taxNumber",   "leadSource", "consent",     "notes",          "telegramUsername",
                           "telegramUserId", "contactType"};
  std::vector<std::pair<std::string, ojson>> cases;
  for (const char* m : members) {
    ojson c = published_contact("p2@peer.example", "+60195550002");
    c[m] = c[m].get<std::string>() + nul + "evil";
    cases.emplace_back(m, c);
  }
  ojson var = {{"label", "Tier"}, {"variableType", "single_select"}, {"options", {"gold", "silver"}}, {"value", "gold"}};
  for (const char* part : {"label", "value", "option", "key"}) {
    ojson v = var;
    std::string key = "tier";
    if (std::string(part) == "option") v["options"][1] = "sil" + nul + "ver";
    else if (std::string(part) == "key") key += nul;
    else v[part] = v[part].get<std::string>() + nul;
    cases.emplace_back(std::string("variable ") + part,
                       contact_json({{"email", "p2@peer.example"}, {"variables", {{key, v}}}}));
  }
  for (const auto& [where, contact] : cases) {
    publish("tarnello", ojson::array({entry("s-nul", 5, "active", contact)}));
    ojson e = app.err("contact_sync_run", {{"automatic", false}});
    EXPECT_EQ(e["code"], "VALIDATION_ERROR") << where;
    EXPECT_EQ(e["detailSafe"], "Contact Sync snapshot from tarnello contains text with the NUL character.") << where;
    EXPECT_EQ(contacts_where("1"), 0) << where;
  }
  // A deleted entry applies no text: it passes.
  publish("tarnello", ojson::array({entry("s-nul", 5, "deleted", cases.front().second)}));
  run();
  EXPECT_TRUE(app.ok("contact_sync_status")["lastError"].is_null());
}

// The sync folder on a file system mounted read-only: the pass fails, and
// the status says why even though the settings file cannot take the failure.
TEST_F(ContactSyncTest, AFolderThatCannotBeWrittenIsToldByTheStatus) {
  if (::geteuid() != 0) GTEST_SKIP() << "a read-only mount needs root (folder permissions alone do not stop root)";
  fs::create_directories(root());
  if (::mount("parlivo-sync", root().c_str(), "tmpfs", 0, "size=16m") != 0)
    GTEST_SKIP() << "cannot mount a file system here: " << std::strerror(errno);
  struct Unmount {
    fs::path at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{root()};
  enable("tarnello");
  make(1);
  worker_pass();
  ASSERT_TRUE(app.ok("contact_sync_status")["lastError"].is_null());
  ASSERT_EQ(::mount(nullptr, root().c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0) << std::strerror(errno);

  make(2);
  ojson e = app.err("contact_sync_run", {{"automatic", false}});
  EXPECT_EQ(e["code"], "INTERNAL_ERROR");
  EXPECT_EQ(e["detailSafe"], "Read-only file system");
  EXPECT_EQ(app.ok("contact_sync_status")["lastError"], "Contact Sync cannot write to the sync folder: Read-only file system");
  // Writable again: the next pass records its success.
  ASSERT_EQ(::mount(nullptr, root().c_str(), nullptr, MS_REMOUNT, nullptr), 0) << std::strerror(errno);
  EXPECT_EQ(run()["published"], 1);
  EXPECT_TRUE(app.ok("contact_sync_status")["lastError"].is_null());
}

// The status answers from one look at a missing file it found missing before,
// and still sees a file a sibling adds after that.
TEST_F(ContactSyncTest, TheStatusSeesFilesASiblingAddsAfterItFoundThemMissing) {
  for (int i = 0; i < 2; ++i) {
    ojson st = app.ok("contact_sync_status");
    EXPECT_EQ(st["mode"], "manual");
    for (const auto& p : st["peers"]) EXPECT_FALSE(p["enabled"]);
  }
  EXPECT_FALSE(fs::exists(root()));
  // Our own write beside the missing files does not hide one written after it.
  install("tarnello");
  ojson changed = app.ok("contact_sync_update", {{"input", {{"mode", "manual"}, {"appId", "tarnello"}, {"enabled", true}}}});
  EXPECT_TRUE(changed["peers"][1]["enabled"]);
  EXPECT_FALSE(changed["peers"][2]["enabled"]);
  put(root() / "connections" / "bexford--parlivo.json", "{\"enabled\": true}");
  EXPECT_TRUE(app.ok("contact_sync_status")["peers"][2]["enabled"]);
  put(root() / "connections" / "parlivo--velkari.json", "{\"enabled\": true}");
  put(root() / "settings" / "parlivo.json", "{\"mode\": \"live\", \"lastError\": \"from before\"}");
  ojson st = app.ok("contact_sync_status");
  EXPECT_TRUE(st["peers"][4]["enabled"]);
  EXPECT_EQ(st["mode"], "live");
  EXPECT_EQ(st["lastError"], "from before");
  fs::remove(root() / "connections" / "bexford--parlivo.json");
  EXPECT_FALSE(app.ok("contact_sync_status")["peers"][2]["enabled"]);
}

}  // namespace
