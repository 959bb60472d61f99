#pragma once
// A contact book with the contact-sync folder of a test application, and
// helpers that write the folder the way a sibling application does.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "application/background/queue_worker.h"
#include "contacts_fixture.h"

namespace sync_fixture {

inline std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
// Written as a sibling writes: the whole file under a temporary name, then
// renamed into place, so a reader never meets half a file.
inline void put(const std::filesystem::path& p, const std::string& text) {
  std::filesystem::create_directories(p.parent_path());
  std::filesystem::path tmp = p;
  tmp += ".sibling.tmp";
  std::ofstream(tmp, std::ios::binary) << text;
  std::filesystem::rename(tmp, p);
}

inline ojson contact_json(const ojson& overrides = ojson::object()) {
  ojson c = {{"firstName", "Mia"},     {"lastName", "Tan"},       {"displayName", ""},    {"displayNameCustom", false},
             {"email", "mia@example.com"}, {"phone", "+60198765432"}, {"address", ""},     {"postalCode", ""},
             {"countryName", ""},      {"countryCode", ""},       {"company", ""},        {"jobTitle", ""},
             {"birthday", ""},         {"language", ""},          {"languageCode", ""},   {"currencyCode", "MYR"},
             {"taxNumber", ""},        {"leadSource", ""},        {"consent", "opt_in"},  {"notes", ""},
             {"telegramUsername", ""}, {"telegramUserId", ""},    {"contactType", ""},    {"paymentTermsDays", nullptr},
             {"isIncomplete", false},  {"variables", ojson::object()}};
  for (auto it = overrides.begin(); it != overrides.end(); ++it) c[it.key()] = it.value();
  return c;
}
inline ojson entry(const std::string& sync_id, int64_t at, const std::string& state = "active",
                   const ojson& contact = contact_json(), const std::string& source = "tarnello") {
  return {{"localId", "t-" + sync_id}, {"syncId", sync_id}, {"sourceApp", source},
          {"updatedAt", at},           {"state", state},    {"contact", contact}};
}

}  // namespace sync_fixture

class ContactSyncTest : public ContactsTest {
 protected:
  std::filesystem::path root() { return app.state->paths.sync_root; }
  std::filesystem::path snap(const std::string& id) { return root() / "snapshots" / (id + ".json"); }
  void install(const std::string& exe) {
    sync_fixture::put(app.state->paths.application_dirs[0] / ("com.tolvane." + exe + ".desktop"), "x");
  }
  void publish(const std::string& peer, const ojson& entries) {
    sync_fixture::put(snap(peer), ojson{{"version", 1}, {"appId", peer}, {"entries", entries}}.dump(2));
  }
  void enable(const std::string& peer) {
    install(peer);
    app.ok("contact_sync_update", {{"input", {{"mode", "live"}, {"appId", peer}, {"enabled", true}}}});
  }
  ojson run(bool automatic = false) { return app.ok("contact_sync_run", {{"automatic", automatic}}); }
  // One pass of the queue worker: it runs the pass that contact changes asked for.
  void worker_pass() {
    jobs::QueueWorker worker(*app.state, "test-worker");
    ASSERT_NE(worker.run_pass(), jobs::QueueWorker::PassResult::Error);
  }
  ojson own() { return ojson::parse(sync_fixture::slurp(snap("parlivo"))); }
  ojson prefs() { return ojson::parse(sync_fixture::slurp(root() / "settings" / "parlivo.json")); }
  int64_t contacts_where(const std::string& cond) { return app.count("SELECT COUNT(*) FROM contacts WHERE " + cond); }
};
