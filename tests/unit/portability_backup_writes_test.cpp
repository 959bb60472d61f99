#include <gtest/gtest.h>
#include <zip.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "application/data_portability/archive_writer.h"
#include "portability_fixture.h"

using namespace portability_test;

namespace {

// Long enough to fail a test whose saves wait for the backup, never reached
// by saves that go on beside it.
constexpr auto kBlockedSave = std::chrono::seconds(30);

// Holds the backup on its first read of the database past its start, until released.
class HoldMidRead {
 public:
  HoldMidRead() {
    portability::set_database_read_hook_for_testing([this](uint64_t offset) {
      if (offset == 0 || held_.exchange(true)) return;
      reading_.set_value();
      release_.get_future().wait();
    });
  }
  ~HoldMidRead() {
    release();
    portability::set_database_read_hook_for_testing(nullptr);
  }
  bool wait_until_reading() { return reading_.get_future().wait_for(kBlockedSave) == std::future_status::ready; }
  void release() {
    if (!released_.exchange(true)) release_.set_value();
  }

 private:
  std::atomic<bool> held_{false}, released_{false};
  std::promise<void> reading_, release_;
};

std::string database_entry(const fs::path& archive) {
  int err = 0;
  zip_t* z = zip_open(archive.c_str(), ZIP_RDONLY, &err);
  EXPECT_NE(z, nullptr);
  if (!z) return {};
  std::string bytes;
  zip_file_t* f = zip_fopen(z, "database.sqlite", 0);
  char buf[65536];
  for (zip_int64_t n; f && (n = zip_fread(f, buf, sizeof buf)) > 0;) bytes.append(buf, static_cast<size_t>(n));
  if (f) zip_fclose(f);
  zip_discard(z);
  return bytes;
}

ojson new_contact(int i) {
  return {{"input",
           {{"firstName", "During"},
            {"lastName", std::to_string(i)},
            {"displayName", ""},
            {"email", ""},
            {"phone", "+6012300" + std::to_string(1000 + i)},
            {"lifetimeValueMinor", 0},
            {"currencyCode", "MYR"},
            {"consentState", "unknown"}}}};
}

}  // namespace

// Saves made while a backup reads the database complete while it is held
// there, automatic and explicit checkpoints included; the archive holds the
// book exactly as committed before the backup began, whole, and restores.
// Also when a reader's older view keeps the log from being copied into the
// file at the backup's start: the backup then reads its own view of the book.
TEST(PortabilityBackupWrites, SavesGoOnWhileABackupReadsTheDatabase) {
  for (const bool older_view_open : {false, true}) {
    SCOPED_TRACE(older_view_open ? "a reader holds an older view" : "no other reader");
    PortabilityApp app;
    // Several MiB of book, so that the backup reads the file in more than one piece.
    app.db([&](Connection& c) {
      Transaction tx(c);
      for (int i = 0; i < 6000; ++i) {
        ContactRow row;
        row.id = "base-" + std::to_string(100000 + i);
        row.display_name = "Base";
        row.company = std::string(400, static_cast<char>('a' + i % 26));
        insert_contact(c, row);
      }
      tx.commit();
    });
    write_file(app.resources() / "attachments" / "a.txt", std::string(200'000, 'x'));
    std::optional<Connection> older;
    if (older_view_open) {
      older.emplace(Connection::open((app.data_dir() / "parlivo.db").string()));
      older->exec("BEGIN");
      ASSERT_EQ(older->scalar("SELECT count(*) FROM contacts"), 6000);
    }
    app.add_contact("late-1", "Late");  // committed after that view began, before the backup
    const int64_t before = app.count("SELECT count(*) FROM contacts");

    const fs::path target = app.dir.path() / "during.xlqbackup";
    ojson started;
    {
      HoldMidRead hold;
      app.dialogs.push(target);
      started = app.ok("start_data_backup", {{"input", ojson::object()}});
      std::thread backup([&] { app.run_jobs(); });
      const bool reading = hold.wait_until_reading();
      older.reset();
      auto saves = std::async(std::launch::async, [&] {
        for (int i = 0; i < 3; ++i) app.ok("create_contact", new_contact(i));
        // Enough pages for the automatic checkpoint to try, then an explicit one.
        app.db([&](Connection& c) {
          Transaction tx(c);
          for (int i = 0; i < 3000; ++i) {
            ContactRow row;
            row.id = "bulk-" + std::to_string(100000 + i);
            row.display_name = "During";
            row.company = std::string(400, 'z');
            insert_contact(c, row);
          }
          tx.commit();
          c.exec("PRAGMA wal_checkpoint(PASSIVE)");
        });
        app.ok("list_data_backups");
      });
      const bool saved = saves.wait_for(kBlockedSave) == std::future_status::ready;
      hold.release();
      backup.join();
      saves.get();
      ASSERT_TRUE(reading) << "the backup never read the database";
      EXPECT_TRUE(saved) << "saves waited for the backup";
    }
    ASSERT_EQ(app.job_status(started["jobId"]), "completed");

    const fs::path copy = app.dir.path() / "archived.db";
    write_file(copy, database_entry(target));
    {
      Connection archived = Connection::open(copy.string());
      EXPECT_EQ(archived.scalar_text("PRAGMA integrity_check").value_or(""), "ok");
      EXPECT_EQ(archived.scalar("SELECT count(*) FROM contacts"), before);
      EXPECT_EQ(archived.scalar("SELECT count(*) FROM contacts WHERE id='late-1'"), 1);
      EXPECT_EQ(archived.scalar("SELECT count(*) FROM contacts WHERE display_name LIKE 'During%'"), 0);
    }

    ojson pre = app.preflight(target);
    ASSERT_EQ(pre["status"], "validated");
    ojson restore = app.ok("start_data_restore", {{"input", {{"restoreId", pre["id"]}, {"confirmed", true}}}});
    app.run_jobs();
    ASSERT_EQ(app.job_status(restore["jobId"]), "completed");
    EXPECT_EQ(app.count("SELECT count(*) FROM contacts"), before);
    EXPECT_EQ(app.db([](Connection& c) { return c.scalar_text("PRAGMA integrity_check").value_or(""); }), "ok");
  }
}
