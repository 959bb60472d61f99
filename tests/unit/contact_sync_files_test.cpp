// The sync folder is shared with other programs: files that come and go,
// links, devices and pipes where files or folders should be.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <future>
#include <thread>

#include "application/contact_sync/peer_facts.h"
#include "application/contact_sync/snapshot_reading.h"
#include "common/uuid.h"
#include "contacts_fixture.h"

namespace fs = std::filesystem;

namespace {

void put(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

std::string peer_doc(const std::string& peer, int entries) {
  ojson list = ojson::array();
  for (int i = 0; i < entries; ++i)
    list.push_back({{"localId", "p" + std::to_string(i)},
                    {"syncId", "s-" + std::to_string(i)},
                    {"sourceApp", peer},
                    {"updatedAt", TestApp::kStart + 1000},
                    {"state", "active"},
                    {"contact",
                     {{"firstName", "Mia"},        {"lastName", "Tan" + std::to_string(i)},
                      {"displayName", ""},         {"displayNameCustom", false},
                      {"email", ""},               {"phone", "+6019" + std::to_string(1000000 + i)},
                      {"address", ""},             {"postalCode", ""},
                      {"countryName", ""},         {"countryCode", ""},
                      {"company", ""},             {"jobTitle", ""},
                      {"birthday", ""},            {"language", ""},
                      {"languageCode", ""},        {"currencyCode", "MYR"},
                      {"taxNumber", ""},           {"leadSource", ""},
                      {"consent", "unknown"},      {"notes", ""},
                      {"telegramUsername", ""},    {"telegramUserId", ""},
                      {"contactType", ""},         {"paymentTermsDays", nullptr},
                      {"isIncomplete", false},     {"variables", ojson::object()}}}});
  return ojson{{"version", 1}, {"appId", peer}, {"entries", list}}.dump(2);
}

class ContactSyncFilesTest : public ContactsTest {
 protected:
  fs::path root() { return app.state->paths.sync_root; }
  fs::path snap(const std::string& id) { return root() / "snapshots" / (id + ".json"); }
  contact_sync::SyncPlace place() { return {root(), app.state->paths.application_dirs}; }
  void enable(const std::string& peer) {
    put(app.state->paths.application_dirs[0] / ("com.tolvane." + peer + ".desktop"), "x");
    app.ok("contact_sync_update", {{"input", {{"mode", "live"}, {"appId", peer}, {"enabled", true}}}});
  }
  // A pass that must fail; run on its own thread, so that a pass stuck on a
  // file fails the test instead of hanging it.
  ojson failed_pass() {
    auto pass = std::async(std::launch::async, [&] { return app.err("contact_sync_run", {{"automatic", false}}); });
    if (pass.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
      ADD_FAILURE() << "the pass did not come back";
      std::quick_exit(1);  // the stuck thread cannot be joined
    }
    return pass.get();
  }
};

// A writer replaces its file by removing it and renaming a new one into place.
// A reader that finds it missing must look again a moment later, whether or
// not a temporary file of the writer lies beside it.
TEST_F(ContactSyncFilesTest, AFileThatAppearsJustAfterTheFirstLookIsRead) {
  fs::create_directories(root() / "snapshots");
  fs::path ready = root() / "elsewhere.json";
  put(ready, peer_doc("tarnello", 3));
  int watch = ::inotify_init1(IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, (root() / "snapshots").c_str(), IN_OPEN), 0);
  // The reader's first look opens the folder: at that moment the file arrives.
  std::thread writer([&] {
    alignas(inotify_event) char buffer[4096];
    (void)::read(watch, buffer, sizeof buffer);
    fs::rename(ready, snap("tarnello"));
  });
  auto read = contact_sync::read_snapshot(place(), "tarnello");
  writer.join();
  ::close(watch);
  ASSERT_TRUE(read.ok()) << read.error().display();
  EXPECT_EQ(read->entries.size(), 3u);
}

TEST_F(ContactSyncFilesTest, PeerFilesThatAreNotPlainFilesAreRefusedWithoutWaiting) {
  enable("tarnello");
  fs::create_directories(root() / "snapshots");
  fs::path good = root() / "kept" / "tarnello.json";
  put(good, peer_doc("tarnello", 1));
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> make;
  } cases[] = {
      {"a link to an endless device", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }},
      {"a pipe nobody writes to", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
      {"a link to a valid snapshot", [&](const fs::path& p) { fs::create_symlink(good, p); }},
      {"a folder", [](const fs::path& p) { fs::create_directory(p); }},
  };
  for (const auto& c : cases) {
    fs::remove_all(snap("tarnello"));
    c.make(snap("tarnello"));
    ojson e = failed_pass();
    EXPECT_EQ(e["code"], "INTERNAL_ERROR") << c.what;
    EXPECT_EQ(e["detailSafe"],
              "Contact Sync does not read \"snapshots/tarnello.json\" in the sync folder: it is a link or not a plain "
              "file.")
        << c.what;
    EXPECT_EQ(app.count("SELECT COUNT(*) FROM contacts"), 0) << c.what;
  }
  fs::remove_all(snap("tarnello"));
}

TEST_F(ContactSyncFilesTest, AFileLargerThanAnySnapshotIsNotRead) {
  enable("tarnello");
  fs::create_directories(root() / "snapshots");
  {
    // Sparse: it takes no room on disk, and reading it would give zeros for ever.
    int fd = ::open(snap("tarnello").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(contact_sync::kMaxSyncFileBytes + 1)), 0);
    ::close(fd);
  }
  ojson e = failed_pass();
  EXPECT_EQ(e["code"], "INTERNAL_ERROR");
  EXPECT_EQ(e["detailSafe"],
            "Contact Sync does not read \"snapshots/tarnello.json\" in the sync folder: it is larger than 16 GiB.");
  fs::remove(snap("tarnello"));
}

// A folder of the sync root replaced by a link to another folder: nothing is
// written there, and the files beneath it are not read through it either.
TEST_F(ContactSyncFilesTest, NothingIsWrittenOrReadThroughALinkedFolder) {
  enable("tarnello");
  put(snap("tarnello"), peer_doc("tarnello", 2));
  app.ok("contact_sync_run", {{"automatic", false}});
  ASSERT_EQ(app.count("SELECT COUNT(*) FROM contacts"), 2);

  struct Case {
    const char* folder;
    std::function<ojson()> write;  // the error of an operation that writes into the folder
  } cases[] = {
      {"snapshots", [&] { return failed_pass(); }},
      {"settings", [&] { return app.err("contact_sync_update", {{"input", {{"mode", "manual"}}}}); }},
      {"connections",
       [&] {
         return app.err("contact_sync_update",
                        {{"input", {{"mode", "live"}, {"appId", "tarnello"}, {"enabled", false}}}});
       }},
  };
  for (const auto& c : cases) {
    fs::path real = root() / c.folder, moved = root() / (std::string(c.folder) + "-moved");
    fs::path elsewhere = root().parent_path() / (std::string("elsewhere-") + c.folder);
    fs::create_directories(elsewhere);
    fs::rename(real, moved);
    fs::copy(moved, elsewhere, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    // Each file by name and inode: a write replaces the file, content alike or not.
    auto files = [&] {
      std::vector<std::string> out;
      for (const auto& f : fs::directory_iterator(elsewhere)) {
        struct stat st {};
        ::stat(f.path().c_str(), &st);
        out.push_back(f.path().filename().string() + "@" + std::to_string(st.st_ino));
      }
      std::sort(out.begin(), out.end());
      return out;
    };
    std::vector<std::string> before = files();
    fs::create_directory_symlink(elsewhere, real);

    ojson e = c.write();
    EXPECT_EQ(e["code"], "INTERNAL_ERROR") << c.folder;
    EXPECT_EQ(e["detailSafe"], std::string("Contact Sync does not use \"") + c.folder +
                                   "\" in the sync folder: it is a link or not a folder.")
        << c.folder;
    EXPECT_EQ(files(), before) << c.folder << ": the linked folder was written";

    fs::remove(real);
    fs::rename(moved, real);
  }
  // With the folders back in place all works as before.
  app.ok("contact_sync_run", {{"automatic", false}});
  EXPECT_TRUE(app.ok("contact_sync_status")["lastError"].is_null());
  EXPECT_EQ(app.count("SELECT COUNT(*) FROM contacts"), 2);
}

// A run killed while it wrote our snapshot or settings leaves its temporary
// file in the shared folder, with names and phones in it. The next pass
// removes those of our own writes and nothing else of that folder: not
// another program's, not a name that only looks like ours, not a link or a
// folder, not one a write of ours still holds.
TEST_F(ContactSyncFilesTest, APassRemovesOnlyTheStaleTemporaryFilesOfItsOwnWrites) {
  enable("tarnello");
  put(snap("tarnello"), peer_doc("tarnello", 2));
  const std::string uuid = new_uuid_v7();
  std::string upper = uuid;
  std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char ch) { return std::toupper(ch); });
  upper[35] = 'F';  // a letter to tell it by, whatever the id's digits
  std::string version4 = uuid;
  version4[14] = '4';
  const fs::path outside = root().parent_path() / "kept-elsewhere.tmp";
  put(outside, "not ours");

  struct Case {
    std::string path;  // below the sync root
    enum { File, Link, Folder } kind;
    bool removed;
  } cases[] = {
      {"snapshots/parlivo." + new_uuid_v7() + ".tmp", Case::File, true},
      {"snapshots/parlivo." + new_uuid_v7() + ".tmp", Case::File, true},
      {"settings/parlivo." + new_uuid_v7() + ".tmp", Case::File, true},
      {"snapshots/tarnello." + uuid + ".tmp", Case::File, false},    // a sibling's snapshot being written
      {"settings/tarnello." + uuid + ".tmp", Case::File, false},     // a sibling's settings
      {"connections/parlivo--tarnello." + uuid + ".tmp", Case::File, false},  // either program's
      {"parlivo." + uuid + ".tmp", Case::File, false},               // not in a folder we write
      {"snapshots/parlivo.backup.tmp", Case::File, false},
      {"snapshots/parlivo." + upper + ".tmp", Case::File, false},
      {"snapshots/parlivo." + version4 + ".tmp", Case::File, false},
      {"snapshots/parlivo." + uuid + ".tmp.part", Case::File, false},
      {"snapshots/parlivo." + uuid + ".json", Case::File, false},
      {"snapshots/xparlivo." + uuid + ".tmp", Case::File, false},
      {"snapshots/parlivo." + new_uuid_v7() + ".tmp", Case::Link, false},
      {"settings/parlivo." + new_uuid_v7() + ".tmp", Case::Folder, false},
  };
  for (const auto& c : cases) {
    const fs::path p = root() / c.path;
    fs::create_directories(p.parent_path());
    if (c.kind == Case::File) put(p, "{\"names\": \"Mia Tan +60191000000\"}");
    if (c.kind == Case::Link) fs::create_symlink(outside, p);
    if (c.kind == Case::Folder) put(p / "inside.json", "{}");
  }
  // A write of another process of ours, still filling its temporary file.
  const fs::path busy = root() / "settings" / ("parlivo." + new_uuid_v7() + ".tmp");
  put(busy, "{");
  int held = ::open(busy.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);

  app.ok("contact_sync_run", {{"automatic", false}});
  ASSERT_EQ(app.count("SELECT COUNT(*) FROM contacts"), 2);
  for (const auto& c : cases)
    EXPECT_EQ(fs::exists(fs::symlink_status(root() / c.path)), !c.removed) << c.path;
  EXPECT_TRUE(fs::exists(outside));
  EXPECT_TRUE(fs::exists(root() / cases[14].path / "inside.json"));
  EXPECT_TRUE(fs::exists(busy)) << "a temporary file still being written was removed";
  ::close(held);
  // Once its writer is gone it is stale like the others; the pass's own
  // writes left none of theirs.
  app.ok("contact_sync_run", {{"automatic", false}});
  EXPECT_FALSE(fs::exists(busy));
  for (const char* folder : {"snapshots", "settings"})
    for (const auto& f : fs::directory_iterator(root() / folder)) {
      const std::string name = f.path().filename().string();
      const bool ours = name.size() == 48 && name.rfind("parlivo.", 0) == 0 && name.substr(44) == ".tmp" &&
                        is_uuid_v7_text(name.substr(8, 36));
      EXPECT_FALSE(ours && fs::is_regular_file(fs::symlink_status(f.path()))) << name;
    }
  EXPECT_TRUE(app.ok("contact_sync_status")["lastError"].is_null());
}

}  // namespace

// A pass keeps only facts of a peer's file and reads the entries it needs
// again at their places: that read must notice a file that is no longer the
// one the facts came from, instead of reading another file's bytes as entries.
TEST_F(ContactSyncFilesTest, EntriesAreReadAtTheirPlacesOnlyFromTheFileTheFactsCameFrom) {
  put(snap("tarnello"), peer_doc("tarnello", 30));
  auto facts = contact_sync::read_peer_facts(place(), "tarnello", TestApp::kStart);
  ASSERT_TRUE(facts.ok());
  ASSERT_EQ((*facts)->entries.size(), 30u);
  std::vector<std::string> last_names;
  auto read = [&](const contact_sync::PeerFacts& f, std::vector<uint32_t> at) {
    last_names.clear();
    return contact_sync::read_peer_entries(place(), f, at, [&](size_t k, const contact_sync::SnapshotEntry& e) {
      EXPECT_EQ(e.sync_id, f.sync_id(at[k]));
      last_names.push_back(e.contact.last_name);
    });
  };
  auto whole = read(**facts, {0, 1, 17, 29});
  ASSERT_TRUE(whole.ok() && *whole);
  EXPECT_EQ(last_names, (std::vector<std::string>{"Tan0", "Tan1", "Tan17", "Tan29"}));

  // Replaced by rename, as peers write: a file of the same length with other entries.
  std::string other = peer_doc("tarnello", 30);
  for (size_t at = other.find("\"Tan"); at != std::string::npos; at = other.find("\"Tan", at + 1)) other[at + 1] = 'X';
  put(root() / "snapshots" / "next.json", other);
  fs::rename(root() / "snapshots" / "next.json", snap("tarnello"));
  auto stale = read(**facts, {0, 17});
  ASSERT_TRUE(stale.ok());
  EXPECT_FALSE(*stale);
  // Read again, the facts are the new file's.
  auto fresh = contact_sync::read_peer_facts(place(), "tarnello", TestApp::kStart);
  ASSERT_TRUE(fresh.ok());
  auto again = read(**fresh, {17});
  ASSERT_TRUE(again.ok() && *again);
  EXPECT_EQ(last_names, (std::vector<std::string>{"Xan17"}));

  // Gone: nothing to read, and no error either (the pass reads the facts again).
  fs::remove(snap("tarnello"));
  auto gone = read(**fresh, {17});
  ASSERT_TRUE(gone.ok());
  EXPECT_FALSE(*gone);
}
