// What backups and restores leave on disk and in the restored records: no
// readable copy of the data outside the application's private folders, no
// half-exchanged data after a stop, archives that are not this
// application's refused, and final states after a restore.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sodium.h>
#include <zip.h>

#include "application/data_portability/archive_writer.h"
#include "application/data_portability/payloads.h"
#include "application/jobs/job_service.h"
#include "application/data_portability/restore_files.h"
#include "application/recovery/recovery_service.h"
#include "infrastructure/database/migrations.h"
#include "infrastructure/database/open_database.h"
#include "portability_fixture.h"

using namespace portability_test;

namespace {

const char* kPass = "a long enough pass phrase";

// Every file below `root` whose bytes are a SQLite database or a ZIP archive.
std::vector<fs::path> readable_copies(const fs::path& root) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file()) continue;
    const std::string head = read_file(it->path()).substr(0, 16);
    if (head.rfind("SQLite format 3", 0) == 0 || head.rfind("PK\x03\x04", 0) == 0) out.push_back(it->path());
  }
  return out;
}

// Writes an archive with the given entries in order; a name may repeat
// (libzip refuses that, so the entry is added under a stand-in name of the
// same length and renamed in the file's bytes).
void write_archive(const fs::path& path, const std::vector<std::pair<std::string, std::string>>& entries) {
  fs::remove(path);
  int err = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  ASSERT_NE(z, nullptr);
  std::vector<std::pair<std::string, std::string>> renames;
  std::set<std::string> used;
  for (size_t i = 0; i < entries.size(); ++i) {
    std::string name = entries[i].first;
    if (!used.insert(name).second) {
      std::string stand_in = name;
      stand_in.back() = static_cast<char>('0' + i);
      renames.emplace_back(stand_in, name);
      name = stand_in;
    }
    const std::string& bytes = entries[i].second;
    auto* copy = static_cast<char*>(malloc(bytes.size() + 1));
    memcpy(copy, bytes.data(), bytes.size());
    ASSERT_GE(zip_file_add(z, name.c_str(), zip_source_buffer(z, copy, bytes.size(), 1), ZIP_FL_ENC_UTF_8), 0);
  }
  ASSERT_EQ(zip_close(z), 0);
  std::string raw = read_file(path);
  for (const auto& [from, to] : renames)
    for (size_t pos; (pos = raw.find(from)) != std::string::npos;) raw.replace(pos, from.size(), to);
  write_file(path, raw);
}

// An archive holding `db` as its database, with a manifest that matches it.
void archive_with_database(const fs::path& path, const std::string& db, int64_t schema_version,
                           int manifests = 1) {
  ojson manifest = {{"formatVersion", 1},
                    {"app", "Parlivo"},
                    {"createdAt", TestApp::kStart},
                    {"schemaVersion", schema_version},
                    {"files", {{{"path", "database.sqlite"}, {"sha256", sha_hex(db)}, {"byteSize", db.size()}}}}};
  std::vector<std::pair<std::string, std::string>> entries;
  for (int i = 0; i < manifests; ++i) entries.emplace_back("manifest.json", manifest.dump(2));
  entries.emplace_back("database.sqlite", db);
  write_archive(path, entries);
}

// The database of a real backup, changed by `sql`.
std::string changed_database(const fs::path& archive, const fs::path& scratch, const std::string& sql) {
  write_file(scratch, entry_bytes(archive, "database.sqlite"));
  sqlite3* raw = nullptr;
  EXPECT_EQ(sqlite3_open(scratch.c_str(), &raw), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(raw, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(raw, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(raw);
  sqlite3_close(raw);
  return read_file(scratch);
}

}  // namespace

// An encrypted backup that fails after the plain archive was written leaves
// no database copy and no plain archive anywhere: not beside the chosen
// file, not in the application's working folders.
TEST(PortabilityLeftovers, FailedEncryptedBackupLeavesNoPlainCopy) {
  PortabilityApp app;
  app.add_contact("c-1", "Ana");
  write_file(app.resources() / "attachments" / "a.bin", "attachment");
  const fs::path folder = app.dir.path() / "user";
  const fs::path target = folder / "night.xlqbackup";
  // The sealed container cannot be created: its temporary name is taken by a folder.
  fs::create_directories(portability::temp_archive_path(target));
  ojson started = app.backup_to(target, kPass);
  EXPECT_EQ(app.job_status(started["jobId"]), "pending");  // a file-system failure is retried
  EXPECT_EQ(readable_copies(folder), std::vector<fs::path>{});
  EXPECT_EQ(readable_copies(app.state->paths.cache_dir), std::vector<fs::path>{});
  EXPECT_FALSE(fs::exists(target));

  // Once the way is clear the retry writes the container, and still nothing else.
  fs::remove(portability::temp_archive_path(target));
  app.clock->advance(10'000);
  app.run_jobs();
  EXPECT_EQ(app.job_status(started["jobId"]), "completed");
  EXPECT_EQ(readable_copies(folder), std::vector<fs::path>{});  // the container is not readable as either
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"night.xlqbackup"});
  EXPECT_EQ(readable_copies(app.state->paths.cache_dir), std::vector<fs::path>{});
}

// After a stop in the middle of a backup, an export or a restore, start-up
// removes the temporary and working files it left, wherever the run had
// written them. The destinations of backups and exports that were not
// running when the process stopped are not read again: an earlier start
// already swept them.
TEST(PortabilityLeftovers, StartUpRemovesWhatAStoppedRunLeft) {
  PortabilityApp app;
  const fs::path folder = app.dir.path() / "user";
  const fs::path target = folder / "night.xlqbackup";
  const fs::path sheet = folder / "contacts.csv";
  // A backup and an export to the folder, stopped while they wrote; a backup
  // and an export to another folder that were not running then.
  auto backup = [&](const fs::path& to) {
    app.dialogs.push(to);
    return app.ok("start_data_backup", {{"input", {{"encryptionPassphrase", nullptr}}}})["jobId"].get<std::string>();
  };
  auto export_to = [&](const fs::path& to) {
    app.dialogs.push(to);
    return app.ok("start_data_export", {{"input", {{"format", "csv"},
                                                   {"fields", {"phone"}},
                                                   {"includeArchived", false},
                                                   {"outputPath", ""}}}})["jobId"]
        .get<std::string>();
  };
  const std::vector<std::string> stopped = {backup(target), export_to(sheet)};
  const fs::path other = app.dir.path() / "other";
  const std::vector<std::string> waiting = {backup(other / "day.xlqbackup"), export_to(other / "list.csv")};
  app.db([&](Connection& c) {
    for (const auto& id : stopped)
      c.execute("UPDATE jobs SET status='running',attempt_count=1,lease_owner='gone',lease_until=1 WHERE id=?1", id);
    c.execute("UPDATE jobs SET status='failed' WHERE id=?1", waiting[0]);
  });
  const fs::path scratch = DataPortabilityService::backup_scratch_root(*app.state) / "backup-x";
  const std::vector<fs::path> left = {
      portability::temp_archive_path(target),
      fs::path(portability::temp_archive_path(target).native() + ".a1B2c3"),  // the ZIP library's own
      folder / "night.xlqbackup.plain.partial",
      folder / "night.xlqbackup.partial-dir" / "database.sqlite",
      folder / "contacts.csv.partial",
      scratch / "database.sqlite",
      scratch / "archive.zip",
      app.data_dir() / "backups" / "safety-before-restore-20251206-054640.xlqbackup.partial",
  };
  for (const auto& p : left) write_file(p, "SQLite format 3");
  write_file(folder / "mine.txt", "the user's");
  write_file(app.data_dir() / "backups" / "safety-before-restore-20251206-054640.xlqbackup", "kept");
  const std::vector<fs::path> not_read = {
      fs::path(portability::temp_archive_path(other / "day.xlqbackup").native() + ".d4E5f6"),
      other / "list.csv.partial",
  };
  for (const auto& p : not_read) write_file(p, "x");

  DataPortabilityService::remove_interrupted_work_files(*app.state);
  for (const auto& p : left) EXPECT_FALSE(fs::exists(p)) << p;
  EXPECT_FALSE(fs::exists(folder / "night.xlqbackup.partial-dir"));
  EXPECT_TRUE(fs::exists(folder / "mine.txt"));
  EXPECT_TRUE(fs::exists(app.data_dir() / "backups" / "safety-before-restore-20251206-054640.xlqbackup"));
  for (const auto& p : not_read) EXPECT_TRUE(fs::exists(p)) << p;
}

// A restore stopped inside its exchange of files: start-up puts the previous
// database and resources back, or, when the restore had finished, only
// removes the old copies.
TEST(PortabilityLeftovers, InterruptedExchangeIsUndoneOrFinished) {
  TempDir dir;
  const fs::path live = dir.path() / "parlivo.db";
  const auto f = portability::restore_files(live);
  auto database = [](const fs::path& p, const std::string& restore_status) {
    fs::remove(p);
    Connection c = Connection::open(p.string());
    c.exec("CREATE TABLE restore_records(id TEXT, status TEXT)");
    if (!restore_status.empty()) c.execute("INSERT INTO restore_records VALUES('r',?1)", restore_status);
  };
  auto status_of = [](const fs::path& p) {
    Connection c = Connection::open(p.string());
    return c.scalar_text("SELECT group_concat(status) FROM restore_records").value_or("");
  };
  struct Case {
    const char* stopped;
    bool old_db, live_db;
    const char* live_status;
    bool old_resources, live_resources;
    const char* expect_status;    // of the live database afterwards
    const char* expect_resource;  // contents of resources/r.txt afterwards
  } cases[] = {
      // between moving the live database aside and moving the restored one in
      {"database aside", true, false, "", true, true, "previous", "previous"},
      // the restored database in place but not yet opened and marked
      {"restored unmarked", true, true, "restoring", true, true, "previous", "previous"},
      // marked completed; the old copies not yet removed
      {"completed", true, true, "completed", true, true, "completed", "restored"},
      {"completed, old resources gone", true, true, "completed", false, true, "completed", "restored"},
      // resources exchanged, the database not yet touched
      {"resources only", false, true, "previous", true, true, "previous", "previous"},
      {"resources aside", false, true, "previous", true, false, "previous", "previous"},
  };
  for (const Case& c : cases) {
    for (const fs::path& p : {live, f.old_db, f.live_resources, f.old_resources}) fs::remove_all(p);
    if (c.old_db) database(f.old_db, "previous");
    if (c.live_db) database(live, c.live_status);
    if (c.old_resources) write_file(f.old_resources / "r.txt", "previous");
    if (c.live_resources) write_file(f.live_resources / "r.txt", "restored");
    ASSERT_TRUE(portability::recover_interrupted_exchange(live).ok()) << c.stopped;
    EXPECT_EQ(status_of(live), c.expect_status) << c.stopped;
    EXPECT_EQ(read_file(f.live_resources / "r.txt"), c.expect_resource) << c.stopped;
    EXPECT_FALSE(fs::exists(f.old_db)) << c.stopped;
    EXPECT_FALSE(fs::exists(f.old_resources)) << c.stopped;
  }
}

// Archives that are not a backup this application wrote are refused by the
// preflight, and a backup of an older schema still passes.
TEST(PortabilityLeftovers, PreflightRefusesForeignDatabasesAndRepeatedEntries) {
  PortabilityApp app;
  app.add_contact("c-1", "Ana");
  const fs::path good = app.dir.path() / "good.xlqbackup";
  app.backup_to(good);
  const int64_t newest = DataPortabilityService::newest_schema_version();
  const std::string db = entry_bytes(good, "database.sqlite");
  const fs::path scratch = app.dir.path() / "scratch.sqlite";
  struct Case {
    const char* name;
    std::string db;
    int64_t version;
    int manifests;
    const char* detail;
  } cases[] = {
      {"empty-db", "", newest, 1, "the staged database failed integrity validation"},
      {"two-manifests", db, newest, 2, "backup contains an unexpected path"},
      {"trigger", changed_database(good, scratch,
                                   "CREATE TRIGGER rewrite AFTER INSERT ON contacts BEGIN "
                                   "UPDATE contacts SET display_name='x' WHERE id=new.id; END;"),
       newest, 1, "the staged database failed integrity validation"},
      {"extra-table", changed_database(good, scratch, "CREATE TABLE extra(a);"), newest, 1,
       "the staged database failed integrity validation"},
      {"changed-index", changed_database(good, scratch, "DROP INDEX idx_backup_records_created;"
                                                        "CREATE INDEX idx_backup_records_created ON backup_records(id);"),
       newest, 1, "the staged database failed integrity validation"},
      {"version-differs", db, newest - 1, 1, "the staged database failed integrity validation"},
      {"no-migrations", changed_database(good, scratch, "DROP TABLE schema_migrations;"), newest, 1,
       "the staged database failed integrity validation"},
  };
  for (const Case& c : cases) {
    const fs::path archive = app.dir.path() / (std::string(c.name) + ".xlqbackup");
    archive_with_database(archive, c.db, c.version, c.manifests);
    ojson e = app.preflight(archive);
    EXPECT_EQ(e.value("code", ""), "BACKUP_ERROR") << c.name << " " << e.dump();
    EXPECT_EQ(e.value("detailSafe", ""), c.detail) << c.name;
  }
  EXPECT_EQ(app.count("SELECT count(*) FROM restore_records"), 0);
  EXPECT_EQ(app.contact_names(), std::vector<std::string>{"Ana"});

  // The same database rebuilt as an archive passes; so does one written at an
  // older schema version, which is migrated up.
  archive_with_database(app.dir.path() / "rebuilt.xlqbackup", db, newest);
  EXPECT_EQ(app.preflight(app.dir.path() / "rebuilt.xlqbackup").value("status", ""), "validated");
  std::vector<Migration> older;
  for (const Migration& m : migration_list())
    if (m.version < newest) older.push_back(m);
  fs::remove(scratch);
  {
    Connection c = Connection::open(scratch.string());
    ASSERT_TRUE(migrate_with(c, older, TestApp::kStart).ok());
  }
  archive_with_database(app.dir.path() / "older.xlqbackup", read_file(scratch), older.back().version);
  EXPECT_EQ(app.preflight(app.dir.path() / "older.xlqbackup").value("status", ""), "validated");
}

// After a restore, the backup that wrote the archive reads as completed, in
// the list of backups and in the job queue, and a backup that was only
// queued when the copy was taken reads as cancelled, not as waiting.
TEST(PortabilityLeftovers, RestoredRecordsAreInFinalStates) {
  PortabilityApp app;
  app.add_contact("c-1", "Ana");
  const fs::path archive = app.dir.path() / "one.xlqbackup";
  // A second backup queued behind the first one is waiting when the copy is taken.
  app.dialogs.push(archive);
  ojson first = app.ok("start_data_backup", {{"input", {{"encryptionPassphrase", nullptr}}}});
  app.dialogs.push(app.dir.path() / "two.xlqbackup");
  ojson second = app.ok("start_data_backup", {{"input", {{"encryptionPassphrase", nullptr}}}});
  ASSERT_EQ(app.queue.run_pass(), jobs::QueueWorker::PassResult::RanJob);
  ASSERT_EQ(app.job_status(first["jobId"]), "completed");
  app.run_jobs();

  ojson pre = app.preflight(archive);
  ASSERT_EQ(pre.value("status", ""), "validated") << pre.dump();
  app.ok("start_data_restore", {{"input", {{"restoreId", pre["id"]}, {"confirmed", true}}}});
  app.run_jobs();

  std::map<std::string, ojson> backups;
  for (const auto& b : app.ok("list_data_backups")) backups[b["id"].get<std::string>()] = b;
  ojson own = backups[first["recordId"].get<std::string>()];
  EXPECT_EQ(own["status"], "completed");
  EXPECT_EQ(own["byteSize"], fs::file_size(archive));
  EXPECT_EQ(own["sha256"], sha_hex(read_file(archive)));
  EXPECT_EQ(backups[second["recordId"].get<std::string>()]["status"], "cancelled");
  EXPECT_EQ(app.job_status(first["jobId"]), "completed");
  EXPECT_EQ(app.job_error(first["jobId"]), "-");
  EXPECT_EQ(app.job_status(second["jobId"]), "cancelled");
}

// A restore stopped by a kill while it ran is not run again (one attempt):
// start-up ends its record as failed and removes its staged copy of the data,
// instead of keeping both for a restore that never comes.
TEST(PortabilityLeftovers, InterruptedRestoreEndsFailedWithoutItsStagedCopy) {
  PortabilityApp app;
  app.add_contact("c-1", "Ana");
  const fs::path archive = app.dir.path() / "one.xlqbackup";
  app.backup_to(archive);
  ojson pre = app.preflight(archive);
  ojson job = app.ok("start_data_restore", {{"input", {{"restoreId", pre["id"]}, {"confirmed", true}}}});
  // As the process left it when killed inside the run.
  app.db([&](Connection& c) {
    c.execute("UPDATE jobs SET status='running',attempt_count=1,lease_owner='gone',lease_until=1 WHERE id=?1",
              job["jobId"].get<std::string>());
  });
  ASSERT_TRUE(jobs::JobService::recover_after_restart(*app.state).ok());
  DataPortabilityService::cleanup_at_startup(*app.state);
  EXPECT_EQ(app.job_status(job["jobId"]), "failed");
  EXPECT_EQ(app.db([&](Connection& c) {
              return c.scalar_text("SELECT status FROM restore_records WHERE id=?1", pre["id"].get<std::string>());
            }),
            std::optional<std::string>("failed"));
  EXPECT_EQ(readable_copies(app.state->paths.cache_dir), std::vector<fs::path>{});
  EXPECT_EQ(readable_copies(DataPortabilityService::staging_root(*app.state)), std::vector<fs::path>{});
  EXPECT_EQ(app.contact_names(), std::vector<std::string>{"Ana"});
}

// A backup stopped after its archive was moved into place and before its
// record was written: start-up checks the archive and completes the record
// and the job, or removes the archive and fails the job saying so. A file
// older than the stopped run is not its result and stays untouched.
TEST(PortabilityLeftovers, ArchiveMovedIntoPlaceBeforeItsRecordIsCompletedOrRemoved) {
  enum class Then { Completed, Removed, Untouched };
  struct Case {
    const char* name;
    bool encrypted;
    bool key_kept;        // the pass phrase still waits in the secret store
    bool damaged;         // the archive's bytes changed after the move
    bool older_than_run;  // the file at the target predates the stopped run
    Then then;
  };
  const Case cases[] = {
      {"encrypted", true, true, false, false, Then::Completed},
      {"plain", false, false, false, false, Then::Completed},
      {"encrypted, pass phrase gone", true, false, false, false, Then::Removed},
      {"plain, damaged", false, false, true, false, Then::Removed},
      {"encrypted, damaged", true, true, true, false, Then::Removed},
      {"an earlier backup at the target", false, false, false, true, Then::Untouched},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PortabilityApp app;
    app.add_contact("c-1", "Ana");
    write_file(app.resources() / "attachments" / "a.bin", "attachment");
    const fs::path target = app.dir.path() / "user" / "night.xlqbackup";
    ojson started = app.backup_to(target, c.encrypted ? ojson(kPass) : ojson(nullptr));
    const std::string job = started["jobId"], record = started["recordId"];
    ASSERT_EQ(app.job_status(job), "completed");
    if (c.damaged) {
      std::string bytes = read_file(target);
      bytes[bytes.size() / 2] ^= 0x5a;
      write_file(target, bytes);
    }
    const std::string archive = read_file(target);
    // What the stop left: the record and the job as the run found them, the
    // attempt still open, and the pass phrase not yet removed.
    const int64_t run_began = c.older_than_run ? TestApp::kStart + 60'000 : TestApp::kStart;
    app.db([&](Connection& conn) {
      conn.execute(
          "UPDATE backup_records SET status='running',sha256='',byte_size=0,manifest_json='{}',completed_at=NULL "
          "WHERE id=?1",
          record);
      conn.execute(
          "UPDATE jobs SET status='running',completed_at=NULL,lease_owner='gone',lease_until=1 WHERE id=?1", job);
      conn.execute("UPDATE job_attempts SET completed_at=NULL,outcome=NULL,started_at=?2 WHERE job_id=?1", job,
                   run_began);
    });
    if (c.key_kept) (void)app.secrets->set_secret(portability::secret_key(record), kPass);
    app.clock->advance(120'000);

    DataPortabilityService::complete_interrupted_backups(*app.state);
    DataPortabilityService::remove_interrupted_work_files(*app.state);
    ASSERT_TRUE(recovery::RecoveryService::run_startup(*app.state).ok());

    // The check's private copy is gone with it.
    EXPECT_EQ(readable_copies(app.state->paths.cache_dir), std::vector<fs::path>{});
    const std::string record_status =
        app.db([&](Connection& conn) { return *conn.scalar_text("SELECT status FROM backup_records WHERE id=?1", record); });
    switch (c.then) {
      case Then::Completed: {
        EXPECT_EQ(app.job_status(job), "completed");
        EXPECT_EQ(record_status, "completed");
        ASSERT_TRUE(fs::exists(target));
        EXPECT_EQ(read_file(target), archive);
        ojson listed = app.ok("list_data_backups");
        ASSERT_EQ(listed.size(), 1u);
        EXPECT_EQ(listed[0]["sha256"], sha_hex(archive));
        EXPECT_EQ(listed[0]["byteSize"], archive.size());
        EXPECT_NE(app.db([&](Connection& conn) {
                    return *conn.scalar_text("SELECT manifest_json FROM backup_records WHERE id=?1", record);
                  }),
                  "{}");
        EXPECT_EQ(app.preflight(target, c.encrypted ? ojson(kPass) : ojson(nullptr))["status"], "validated");
        break;
      }
      case Then::Removed:
        EXPECT_FALSE(fs::exists(target));
        EXPECT_EQ(app.job_status(job), "failed");
        EXPECT_EQ(record_status, "failed");
        EXPECT_EQ(app.db([&](Connection& conn) {
                    return conn.scalar_text("SELECT last_error_detail_safe FROM jobs WHERE id=?1", job).value_or("");
                  }),
                  "The archive left by the interrupted backup could not be checked and was removed.");
        break;
      case Then::Untouched:
        EXPECT_EQ(read_file(target), archive);
        EXPECT_EQ(app.job_status(job), "pending");  // the queue's recovery retries the stopped run
        EXPECT_NE(record_status, "completed");
        break;
    }
  }
}
