// The write-ahead log during long passes: however many entries a pass
// commits, the -wal file stays near a fixed bound, and the pass leaves no
// large file behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "contacts_fixture.h"
#include "infrastructure/database/checkpoint_threshold.h"

namespace fs = std::filesystem;

namespace {

// Small enough that the pass below crosses it several times.
constexpr int64_t kBound = 1 << 20;

ojson peer_entry(int i) {
  std::string n = std::to_string(100000 + i);
  ojson contact = {{"firstName", "Peer" + n}, {"lastName", "Lim"}, {"displayName", ""}, {"displayNameCustom", false},
                   {"email", "peer" + n + "@example.com"}, {"phone", "+6019" + std::to_string(1000000 + i)},
                   {"address", "No. " + n + ", Jalan Ampang, Kuala Lumpur"}, {"postalCode", "50450"},
                   {"countryName", "Malaysia"}, {"countryCode", "MY"}, {"company", "Company " + std::to_string(i % 50)},
                   {"jobTitle", ""}, {"birthday", ""}, {"language", ""}, {"languageCode", ""},
                   {"currencyCode", "MYR"}, {"taxNumber", ""}, {"leadSource", ""}, {"consent", "opt_in"},
                   {"notes", "Met at the trade fair, wants a quotation for order " + n}, {"telegramUsername", ""},
                   {"telegramUserId", ""}, {"contactType", ""}, {"paymentTermsDays", nullptr},
                   {"isIncomplete", false}, {"variables", ojson::object()}};
  return {{"localId", "t-" + n}, {"syncId", "s-" + n}, {"sourceApp", "tarnello"},
          {"updatedAt", TestApp::kStart - 1000 + i % 1000}, {"state", "active"}, {"contact", contact}};
}

void put(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

int64_t wal_size(TestApp& app) {
  fs::path wal = app.dir.path() / "data" / "parlivo.db-wal";
  std::error_code ec;
  auto n = fs::file_size(wal, ec);
  return ec ? 0 : static_cast<int64_t>(n);
}

class WalBound : public ContactsTest {
 protected:
  int64_t peak = 0;
  int64_t commits = 0;
  // The most one commit added to the log: the commit that crosses the bound
  // adds its own pages before the bound is looked at.
  int64_t largest_commit = 0;
  int64_t last = 0;
  void SetUp() override {
    set_wal_bound_for_testing(kBound);
    set_wal_size_observer([this](int64_t size) {
      peak = std::max(peak, size);
      // The file keeps its size when the log starts over: it grows only by
      // what a commit writes past its end.
      largest_commit = std::max(largest_commit, size - last);
      last = std::max(last, size);
      ++commits;
    });
  }
  void TearDown() override {
    set_wal_size_observer(nullptr);
    set_wal_bound_for_testing(0);
  }
};

}  // namespace

// A pass applying a 4,000-entry peer commits batch after batch: with automatic
// checkpoints off for the pass, the log grew by every commit (to 900 MB here
// when each entry was a commit, tens of GB for a 200,000-entry peer) and
// stayed that large after it.
TEST_F(WalBound, ASyncPassOverALargePeerKeepsTheLogNearTheBound) {
  fs::path root = app.state->paths.sync_root;
  put(app.state->paths.application_dirs[0] / "com.tolvane.tarnello.desktop", "x");
  app.ok("contact_sync_update", {{"input", {{"mode", "live"}, {"appId", "tarnello"}, {"enabled", true}}}});
  ojson entries = ojson::array();
  for (int i = 0; i < 4000; ++i) entries.push_back(peer_entry(i));
  put(root / "snapshots" / "tarnello.json", ojson{{"version", 1}, {"appId", "tarnello"}, {"entries", entries}}.dump());
  ojson out = app.ok("contact_sync_run", {{"automatic", false}});
  EXPECT_EQ(out["applied"], 4000) << out.dump();
  EXPECT_EQ(app.count("SELECT count(*) FROM contacts WHERE deleted_at IS NULL"), 4000);
  EXPECT_GE(commits, 4000 / 512);
  EXPECT_LE(peak, kBound + largest_commit) << "largest commit " << largest_commit;
  EXPECT_EQ(wal_size(app), 0);
}
