#include <gtest/gtest.h>
#include <sodium.h>
#include <sqlite3.h>
#include <zip.h>

#include <atomic>
#include <map>
#include <thread>

#include "application/backup_crypto/backup_crypto.h"
#include "application/data_portability/phase_timing.h"
#include "application/data_portability/portability_paths.h"
#include "portability_fixture.h"

using namespace portability_test;

namespace {

struct Entry {
  std::string name;
  zip_uint16_t dos_date = 0, dos_time = 0;
  zip_uint32_t attributes = 0;
  std::string bytes;
};

std::vector<Entry> zip_entries(const fs::path& archive) {
  int err = 0;
  zip_t* z = zip_open(archive.c_str(), ZIP_RDONLY, &err);
  EXPECT_NE(z, nullptr);
  std::vector<Entry> out;
  if (!z) return out;
  for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) {
    zip_stat_t st;
    zip_stat_index(z, i, 0, &st);
    Entry e;
    e.name = st.name;
    zip_uint8_t os;
    zip_file_get_external_attributes(z, i, 0, &os, &e.attributes);
    time_t mtime = st.mtime;
    struct tm tm {};
    localtime_r(&mtime, &tm);
    e.dos_date = static_cast<zip_uint16_t>(((tm.tm_year - 80) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
    e.dos_time = static_cast<zip_uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
    zip_file_t* f = zip_fopen_index(z, i, 0);
    char buf[65536];
    for (zip_int64_t n; (n = zip_fread(f, buf, sizeof buf)) > 0;) e.bytes.append(buf, static_cast<size_t>(n));
    zip_fclose(f);
    out.push_back(std::move(e));
  }
  zip_discard(z);
  return out;
}

// Replaces one entry of a plain archive (to forge a manifest or a file).
void rewrite_entry(const fs::path& archive, const std::string& name, const std::string& bytes) {
  int err = 0;
  zip_t* z = zip_open(archive.c_str(), 0, &err);
  ASSERT_NE(z, nullptr);
  auto* copy = static_cast<char*>(malloc(bytes.size() + 1));
  memcpy(copy, bytes.data(), bytes.size());
  zip_source_t* s = zip_source_buffer(z, copy, bytes.size(), 1);
  ASSERT_GE(zip_file_add(z, name.c_str(), s, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8), 0);
  ASSERT_EQ(zip_close(z), 0);
}

const char* kPass = "a long enough pass phrase";

// The staged database to damage once the restore has checked it, before the
// exchange (the phase observer is a plain function).
fs::path g_damage_after_check;
void damage_after_check(const char* phase, double) {
  if (g_damage_after_check.empty() || std::string(phase) != "restore: safety backup, prepare staged") return;
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(g_damage_after_check.c_str(), &raw), SQLITE_OK);
  // A table dropped from the schema by hand leaves its pages used by nothing.
  EXPECT_EQ(sqlite3_exec(raw,
                         "CREATE TABLE probe(a,b); INSERT INTO probe VALUES(1,'x'); PRAGMA writable_schema=ON; "
                         "DELETE FROM sqlite_schema WHERE name='probe';",
                         nullptr, nullptr, nullptr),
            SQLITE_OK)
      << sqlite3_errmsg(raw);
  sqlite3_close(raw);
}

}  // namespace

// The archive layout: manifest first, database second, resources after; one
// fixed timestamp and mode on every entry; a manifest that describes the
// files it lists; and a record that describes the finished file.
TEST(PortabilityBackup, ArchiveLayoutAndRecord) {
  PortabilityApp app;
  write_file(app.resources() / "attachments" / "a.bin", std::string(5000, 'a'));
  write_file(app.resources() / "resources" / "logo.png", "logo");
  fs::create_directories(app.resources() / "empty-dir");
  fs::create_symlink("/etc/hostname", app.resources() / "link");
  const fs::path target = app.dir.path() / "out" / "nested" / "first.XLQBACKUP";
  ojson started = app.backup_to(target);
  ASSERT_EQ(app.job_status(started["jobId"]), "completed");

  auto entries = zip_entries(target);
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].name, "manifest.json");
  EXPECT_EQ(entries[1].name, "database.sqlite");
  std::set<std::string> resources{entries[2].name, entries[3].name};
  EXPECT_EQ(resources, (std::set<std::string>{"resources/attachments/a.bin", "resources/resources/logo.png"}));
  for (const auto& e : entries) {
    EXPECT_EQ(e.dos_date, 0x0021) << e.name;
    EXPECT_EQ(e.dos_time, 0x0000) << e.name;
    EXPECT_EQ(e.attributes >> 16, 0100644u) << e.name;
  }
  ojson manifest = ojson::parse(entries[0].bytes);
  EXPECT_EQ(manifest["formatVersion"], 1);
  EXPECT_EQ(manifest["app"], "Parlivo");
  EXPECT_EQ(manifest["schemaVersion"], DataPortabilityService::newest_schema_version());
  ASSERT_EQ(manifest["files"].size(), 3u);
  EXPECT_EQ(manifest["files"][0]["path"], "database.sqlite");
  for (const auto& f : manifest["files"]) {
    auto it = std::find_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.name == f["path"]; });
    ASSERT_NE(it, entries.end());
    EXPECT_EQ(f["byteSize"], it->bytes.size());
  }
  EXPECT_NE(entries[0].bytes.find("\n  \"formatVersion\": 1"), std::string::npos);

  ojson list = app.ok("list_data_backups");
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["id"], started["recordId"]);
  EXPECT_EQ(list[0]["status"], "completed");
  EXPECT_EQ(list[0]["fileName"], "first.XLQBACKUP");
  EXPECT_EQ(list[0]["byteSize"], fs::file_size(target));
  EXPECT_EQ(list[0]["sha256"], sha_of(target));
  EXPECT_EQ(list[0]["encrypted"], false);
  EXPECT_FALSE(fs::exists(app.dir.path() / "out" / "nested" / "first.xlqbackup.partial-dir"));
}

// Files larger than one compression block come back byte for byte, with the
// right CRC, whatever their length: across blocks, exactly on a block boundary
// and empty; both the ones compressed while the database is copied (one
// stream each) and the larger ones compressed at the archive write (blocks
// on several threads joined into one Deflate stream).
TEST(PortabilityBackup, LargeFilesComeBackExactly) {
  PortabilityApp app;
  std::string text;
  for (int i = 0; text.size() < 3'500'000; ++i) text += "row " + std::to_string(i * 7919 % 100'003) + ",delivered\n";
  std::string long_text;
  for (int i = 0; long_text.size() < 9'300'000; ++i) long_text += "line " + std::to_string(i * 104'729 % 999'983) + "\n";
  std::string random(2 << 20, '\0');
  randombytes_buf(random.data(), random.size());
  std::string long_random(9 << 20, '\0');
  randombytes_buf(long_random.data(), long_random.size());
  const std::map<std::string, std::string> files{{"resources/attachments/notes.txt", text},
                                                 {"resources/attachments/photo.jpg", random},
                                                 {"resources/attachments/export.csv", long_text},
                                                 {"resources/attachments/clip.mp4", long_random},
                                                 {"resources/attachments/empty.bin", ""}};
  for (const auto& [name, bytes] : files) write_file(app.resources() / name.substr(10), bytes);
  const fs::path target = app.dir.path() / "large.xlqbackup";
  ASSERT_EQ(app.job_status(app.backup_to(target)["jobId"]), "completed");

  size_t seen = 0;
  for (const auto& e : zip_entries(target)) {
    auto it = files.find(e.name);
    if (it == files.end()) continue;
    ++seen;
    EXPECT_TRUE(e.bytes == it->second) << e.name;
  }
  EXPECT_EQ(seen, files.size());
  int err = 0;
  zip_t* z = zip_open(target.c_str(), ZIP_RDONLY, &err);
  ASSERT_NE(z, nullptr);
  zip_stat_t st;
  for (const char* name : {"resources/attachments/notes.txt", "resources/attachments/export.csv"}) {
    ASSERT_EQ(zip_stat(z, name, 0, &st), 0);
    EXPECT_EQ(st.comp_method, ZIP_CM_DEFLATE) << name;
    EXPECT_LT(st.comp_size, st.size / 3) << name;  // really compressed
  }
  zip_discard(z);
  EXPECT_EQ(app.preflight(target)["status"], "validated");
}

// Refusals before anything is queued, and what a queued job looks like.
TEST(PortabilityBackup, StartChecksPathThenPassPhrase) {
  PortabilityApp app;
  struct Case {
    std::string path;
    ojson pass;
    std::string detail;
  } cases[] = {
      {"relative.xlqbackup", nullptr, "selected file has an invalid extension"},
      {"/tmp/a.zip", "short", "selected file has an invalid extension"},
      {"/tmp/a.xlqbackup", "short", "backup passphrase must contain 12 to 256 characters"},
      {"/tmp/a.xlqbackup", "", "backup passphrase must contain 12 to 256 characters"},
  };
  for (const auto& c : cases) {
    app.dialogs.push(fs::path(c.path));
    ojson e = app.err("start_data_backup", {{"input", {{"encryptionPassphrase", c.pass}}}});
    EXPECT_EQ(e["detailSafe"], c.detail) << c.path;
  }
  app.dialogs.push(std::filesystem::path());  // an answer that is not a local path
  EXPECT_EQ(app.err("start_data_backup", {{"input", ojson::object()}})["detailSafe"],
            "the backup destination is not a local path");
  EXPECT_TRUE(app.ok("start_data_backup", {{"input", ojson::object()}}).is_null());  // cancelled
  EXPECT_EQ(app.count("SELECT count(*) FROM jobs"), 0);

  app.dialogs.push(fs::path("/tmp/q.xlqbackup"));
  ojson started = app.ok("start_data_backup", {{"input", {{"encryptionPassphrase", kPass}}}});
  EXPECT_EQ(app.db([&](Connection& c) {
              return c.scalar_text("SELECT payload_json||'|'||priority||'|'||max_attempts||'|'||progress_total FROM jobs");
            }).value(),
            R"({"recordId":")" + started["recordId"].get<std::string>() +
                R"(","outputPath":"/tmp/q.xlqbackup","backupType":"manual","scheduleId":null,"retentionCount":null,"encrypted":true}|30|3|1)");
  auto secret = app.secrets->get_secret("backup-passphrase-" + started["recordId"].get<std::string>());
  EXPECT_EQ(std::get<std::optional<std::string>>(secret).value_or(""), kPass);
}

// Backup, change everything, check the archive, restore it: the data and the
// attachments are those of the backup again, without a restart, and the
// previous data sits in the safety backup.
class RoundTrip : public ::testing::TestWithParam<bool> {};

TEST_P(RoundTrip, RestoreBringsBackDataAndAttachments) {
  const bool encrypted = GetParam();
  PortabilityApp app;
  app.add_contact("c-1", "Ana");
  app.add_contact("c-2", "Ben");
  write_file(app.resources() / "attachments" / "x.bin", std::string(70'000, 'x') + "end");
  const fs::path archive = app.dir.path() / "backups" / "round.xlqbackup";
  ojson pass = encrypted ? ojson(kPass) : ojson(nullptr);
  ojson started = app.backup_to(archive, pass);
  ASSERT_EQ(app.job_status(started["jobId"]), "completed");
  EXPECT_EQ(backup_crypto::is_encrypted_archive(archive).value(), encrypted);
  EXPECT_TRUE(std::get<std::optional<std::string>>(
                  app.secrets->get_secret("backup-passphrase-" + started["recordId"].get<std::string>()))
                  .has_value() == false);

  app.add_contact("c-3", "Cy");
  app.db([](Connection& c) { c.execute("DELETE FROM contacts WHERE id='c-1'"); });
  write_file(app.resources() / "attachments" / "x.bin", "changed");
  write_file(app.resources() / "attachments" / "new.bin", "new");

  if (encrypted) {
    EXPECT_EQ(app.preflight(archive)["detailSafe"], "an encryption passphrase is required");
    EXPECT_EQ(app.preflight(archive, "not the right pass")["detailSafe"],
              "backup passphrase was incorrect or the archive was changed");
    EXPECT_EQ(staging_dirs(app), 0u);  // removed after each failure
  }
  ojson pre = app.preflight(archive, pass);
  ASSERT_EQ(pre["status"], "validated") << pre.dump();
  EXPECT_EQ(pre["fileName"], "round.xlqbackup");
  EXPECT_EQ(pre["resourceCount"], 1);
  EXPECT_EQ(pre["sourceSchemaVersion"], DataPortabilityService::newest_schema_version());
  EXPECT_EQ(pre["encrypted"], encrypted);
  EXPECT_EQ(pre["byteSize"], fs::file_size(archive));
  EXPECT_EQ(app.contact_names(), (std::vector<std::string>{"Ben", "Cy"}));  // preflight changes nothing live

  EXPECT_EQ(app.err("start_data_restore", {{"input", {{"restoreId", pre["id"]}, {"confirmed", false}}}})["detailSafe"],
            "restore requires confirmation");
  ojson job = app.ok("start_data_restore", {{"input", {{"restoreId", pre["id"]}, {"confirmed", true}}}});
  EXPECT_EQ(app.err("start_data_restore", {{"input", {{"restoreId", pre["id"]}, {"confirmed", true}}}})["detailSafe"],
            "restore preflight is no longer available");
  app.run_jobs();

  EXPECT_EQ(app.job_status(job["jobId"]), "completed");
  EXPECT_EQ(app.contact_names(), (std::vector<std::string>{"Ana", "Ben"}));
  EXPECT_EQ(read_file(app.resources() / "attachments" / "x.bin"), std::string(70'000, 'x') + "end");
  EXPECT_FALSE(fs::exists(app.resources() / "attachments" / "new.bin"));
  auto safety = app.db([&](Connection& c) {
    return c.scalar_text("SELECT status||'|'||safety_backup_path FROM restore_records WHERE id=?1",
                         pre["id"].get<std::string>());
  });
  ASSERT_TRUE(safety);
  EXPECT_EQ(safety->substr(0, 10), "completed|");
  const fs::path safety_file = safety->substr(10);
  EXPECT_EQ(safety_file.parent_path(), app.data_dir() / "backups");
  EXPECT_EQ(safety_file.filename().string().rfind("safety-before-restore-", 0), 0u);
  ASSERT_TRUE(fs::exists(safety_file));
  for (const char* leftover : {"parlivo.db.restore-old", "resources.restore-old"})
    EXPECT_FALSE(fs::exists(app.data_dir() / leftover)) << leftover;
  for (const auto& b : app.ok("list_data_backups")) EXPECT_NE(b["backupType"], "safety");

  // The safety backup holds the data as it was just before the restore.
  ojson back = app.preflight(safety_file);
  ASSERT_EQ(back["status"], "validated");
  app.ok("start_data_restore", {{"input", {{"restoreId", back["id"]}, {"confirmed", true}}}});
  app.run_jobs();
  EXPECT_EQ(app.contact_names(), (std::vector<std::string>{"Ben", "Cy"}));
  EXPECT_EQ(read_file(app.resources() / "attachments" / "new.bin"), "new");
}

INSTANTIATE_TEST_SUITE_P(PlainAndEncrypted, RoundTrip, ::testing::Values(false, true));

// Damaged and foreign archives are refused before anything is recorded, and
// their staging directories go with them.
TEST(PortabilityRestore, DamagedArchivesAreRefused) {
  PortabilityApp app;
  app.add_contact("c-1", "Ana");
  const fs::path good = app.dir.path() / "good.xlqbackup";
  app.backup_to(good);
  const std::string bytes = read_file(good);
  auto variant = [&](const std::string& name, const std::function<void(const fs::path&)>& change) {
    fs::path p = app.dir.path() / (name + ".xlqbackup");
    fs::copy_file(good, p, fs::copy_options::overwrite_existing);
    change(p);
    return p;
  };
  auto manifest = ojson::parse(zip_entries(good)[0].bytes);
  auto forged = [&](const std::function<void(ojson&)>& edit) {
    ojson m = manifest;
    edit(m);
    return [m](const fs::path& p) { rewrite_entry(p, "manifest.json", m.dump(2)); };
  };
  struct Case {
    fs::path archive;
    std::string detail;
  } cases[] = {
      {variant("truncated", [&](const fs::path& p) { write_file(p, bytes.substr(0, bytes.size() / 2)); }), ""},
      {variant("empty", [&](const fs::path& p) { write_file(p, ""); }),
       "backup archive size is outside the supported limit"},
      {variant("newer", forged([](ojson& m) { m["schemaVersion"] = DataPortabilityService::newest_schema_version() + 1; })),
       "the backup was created by a newer incompatible version"},
      {variant("foreign", forged([](ojson& m) { m["app"] = "Other"; })), "backup manifest is incompatible"},
      {variant("twice", forged([](ojson& m) { m["files"].push_back(m["files"][0]); })), "backup database is missing"},
      {variant("checksum", forged([](ojson& m) { m["files"][0]["sha256"] = std::string(64, '0'); })),
       "backup checksum validation failed"},
      {variant("upper-hex", forged([](ojson& m) {
         std::string s = m["files"][0]["sha256"];
         for (auto& ch : s) ch = static_cast<char>(toupper(ch));
         m["files"][0]["sha256"] = s;
       })),
       "backup checksum validation failed"},
      {variant("missing", forged([](ojson& m) {
         m["files"].push_back({{"path", "resources/gone.png"}, {"sha256", std::string(64, 'a')}, {"byteSize", 1}});
       })),
       "backup archive is incomplete"},
      {variant("unlisted", [](const fs::path& p) { rewrite_entry(p, "resources/extra.txt", "x"); }),
       "backup contains an unexpected path"},
      {variant("escape", [](const fs::path& p) { rewrite_entry(p, "resources/../../escape.txt", "x"); }),
       "backup contains an unexpected path"},
      // Two faults: the one met first in archive order is reported, although
      // the names of all entries are checked before any is extracted.
      {variant("checksum-then-unlisted",
               [&](const fs::path& p) {
                 forged([](ojson& m) { m["files"][0]["sha256"] = std::string(64, '0'); })(p);
                 rewrite_entry(p, "resources/extra.txt", "x");
               }),
       "backup checksum validation failed"},
      {variant("not-json", [](const fs::path& p) { rewrite_entry(p, "manifest.json", "{"); }),
       "backup manifest is invalid"},
  };
  for (const auto& c : cases) {
    ojson e = app.preflight(c.archive);
    EXPECT_EQ(e["code"], "BACKUP_ERROR") << c.archive << e.dump();
    if (!c.detail.empty()) {
      EXPECT_EQ(e["detailSafe"], c.detail) << c.archive;
    }
    EXPECT_EQ(staging_dirs(app), 0u) << c.archive;
  }
  EXPECT_FALSE(fs::exists(app.dir.path() / "escape.txt"));
  EXPECT_EQ(app.count("SELECT count(*) FROM restore_records"), 0);

  // A backslash-separated resource name is read as a path.
  fs::path backslash = variant("backslash", [&](const fs::path& p) {
    ojson m = manifest;
    m["files"].push_back({{"path", "resources/dir/b.txt"},
                          {"sha256", "3e23e8160039594a33894f6564e1b1348bbd7a0088d42c4acb73eeaed59c009d"},
                          {"byteSize", 1}});
    rewrite_entry(p, "manifest.json", m.dump(2));
    rewrite_entry(p, "resources\\dir\\b.txt", "b");
  });
  EXPECT_EQ(app.preflight(backslash)["resourceCount"], 1);
}

// A staged database that SQLite finds damaged is refused, whether only the
// comparison of a table with its index shows it or only the file's page
// accounting does, and its staging directory goes with it.
TEST(PortabilityRestore, DamagedStagedDatabaseIsRefused) {
  PortabilityApp app;
  app.add_contact("c-1", "Ana");
  const fs::path good = app.dir.path() / "good.xlqbackup";
  app.backup_to(good);
  const auto entries = zip_entries(good);
  struct Case {
    const char* name;
    const char* damage;
  } cases[] = {
      // The index holds column a while the schema says b: every row is missing from it.
      {"index", "CREATE TABLE probe(a,b); CREATE INDEX probe_a ON probe(a); INSERT INTO probe VALUES(1,'x'),(2,'y');"
                "PRAGMA writable_schema=ON; UPDATE sqlite_schema SET sql='CREATE INDEX probe_a ON probe(b)' "
                "WHERE name='probe_a';"},
      // A table dropped from the schema by hand leaves its pages used by nothing.
      {"orphan-pages", "CREATE TABLE probe(a,b); INSERT INTO probe VALUES(1,'x');"
                       "PRAGMA writable_schema=ON; DELETE FROM sqlite_schema WHERE name='probe';"},
  };
  for (const auto& c : cases) {
    const fs::path db = app.dir.path() / (std::string(c.name) + ".sqlite");
    write_file(db, entries[1].bytes);
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(db.c_str(), &raw), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(raw, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(raw, c.damage, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(raw);
    sqlite3_close(raw);
    const std::string bytes = read_file(db);
    ojson m = ojson::parse(entries[0].bytes);
    m["files"][0]["sha256"] = sha_of(db);
    m["files"][0]["byteSize"] = bytes.size();
    const fs::path archive = app.dir.path() / (std::string(c.name) + ".xlqbackup");
    fs::copy_file(good, archive, fs::copy_options::overwrite_existing);
    rewrite_entry(archive, "database.sqlite", bytes);
    rewrite_entry(archive, "manifest.json", m.dump(2));

    ojson e = app.preflight(archive);
    EXPECT_EQ(e["code"], "BACKUP_ERROR") << c.name << e.dump();
    EXPECT_EQ(e["detailSafe"], "the staged database failed integrity validation") << c.name;
    EXPECT_EQ(staging_dirs(app), 0u) << c.name;
  }
  EXPECT_EQ(app.count("SELECT count(*) FROM restore_records"), 0);
  EXPECT_EQ(app.preflight(good)["status"], "validated");  // the undamaged archive still passes
}

// A restore only ever swaps in the staged copy its preflight left: one that a
// newer preflight superseded, that was cleaned at start-up or removed by hand
// is refused, and the live data stays as it was.
TEST(PortabilityRestore, StagingThatIsGoneIsNeverRestored) {
  PortabilityApp app;
  app.add_contact("c-1", "Ana");
  const fs::path archive = app.dir.path() / "one.xlqbackup";
  app.backup_to(archive);
  app.add_contact("c-2", "Ben");

  ojson first = app.preflight(archive);
  ojson second = app.preflight(archive);
  EXPECT_EQ(staging_dirs(app), 1u);  // the first one was superseded
  auto start = [&](const ojson& pre) {
    return app.call("start_data_restore", ojson{{"input", {{"restoreId", pre["id"]}, {"confirmed", true}}}}).value;
  };
  EXPECT_EQ(start(first)["detailSafe"], "restore preflight is no longer available");

  fs::remove_all(DataPortabilityService::staging_root(*app.state) / ("restore-" + second["id"].get<std::string>()) /
                 "database.sqlite");
  EXPECT_EQ(start(second)["detailSafe"], "restore preflight is no longer available");

  ojson third = app.preflight(archive);
  ojson job = start(third);
  ASSERT_TRUE(job.contains("jobId"));
  fs::remove_all(DataPortabilityService::staging_root(*app.state));  // gone before the worker gets to it
  app.run_jobs();
  EXPECT_EQ(app.job_status(job["jobId"]), "failed");
  EXPECT_EQ(app.job_error(job["jobId"]), "PORTABILITY_VALIDATION_FAILED");
  EXPECT_EQ(app.contact_names(), (std::vector<std::string>{"Ana", "Ben"}));
  EXPECT_FALSE(fs::exists(app.data_dir() / "backups"));  // no safety backup either

  ojson fourth = app.preflight(archive);
  DataPortabilityService::cleanup_at_startup(*app.state);
  EXPECT_EQ(staging_dirs(app), 0u);
  EXPECT_EQ(start(fourth)["detailSafe"], "restore preflight is no longer available");
  EXPECT_EQ(app.contact_names(), (std::vector<std::string>{"Ana", "Ben"}));
}

// The restore checks the staged database beside the safety backup, and its
// opening as the live database relies on that check only while the file is
// the one checked: a file changed after the check is checked again, refused,
// and the previous data stays live.
TEST(PortabilityRestore, StagedDatabaseChangedAfterItsCheckIsCheckedAgain) {
  PortabilityApp app;
  app.add_contact("c-1", "Ana");
  const fs::path archive = app.dir.path() / "one.xlqbackup";
  app.backup_to(archive);
  app.add_contact("c-2", "Ben");
  ojson pre = app.preflight(archive);
  ASSERT_EQ(pre["status"], "validated");
  ojson job = app.ok("start_data_restore", {{"input", {{"restoreId", pre["id"]}, {"confirmed", true}}}});
  g_damage_after_check = DataPortabilityService::staging_root(*app.state) /
                         ("restore-" + pre["id"].get<std::string>()) / "database.sqlite";
  portability::set_phase_observer(damage_after_check);
  app.run_jobs();
  portability::set_phase_observer(nullptr);
  g_damage_after_check.clear();

  EXPECT_EQ(app.job_status(job["jobId"]), "failed");
  EXPECT_EQ(app.job_error(job["jobId"]), "PORTABILITY_VALIDATION_FAILED");
  EXPECT_EQ(app.contact_names(), (std::vector<std::string>{"Ana", "Ben"}));
  for (const char* leftover : {"parlivo.db.restore-old", "resources.restore-old"})
    EXPECT_FALSE(fs::exists(app.data_dir() / leftover)) << leftover;

  // Undamaged, the same archive restores.
  ojson again = app.preflight(archive);
  ojson second = app.ok("start_data_restore", {{"input", {{"restoreId", again["id"]}, {"confirmed", true}}}});
  app.run_jobs();
  EXPECT_EQ(app.job_status(second["jobId"]), "completed");
  EXPECT_EQ(app.contact_names(), (std::vector<std::string>{"Ana"}));
}

// Writes that commands commit while a restore runs are never lost: each one
// is in the safety backup, or in the restored database after the exchange.
TEST(PortabilityRestore, WritesDuringARestoreAreKept) {
  PortabilityApp app;
  for (int i = 0; i < 300; ++i) app.add_contact("base-" + std::to_string(1000 + i), "Base");
  write_file(app.resources() / "attachments" / "big.bin", std::string(3'000'000, 'b'));
  const fs::path archive = app.dir.path() / "one.xlqbackup";
  app.backup_to(archive);
  ojson pre = app.preflight(archive);
  app.ok("start_data_restore", {{"input", {{"restoreId", pre["id"]}, {"confirmed", true}}}});

  std::atomic<bool> stop{false};
  std::vector<std::string> committed;
  std::thread writer([&] {
    for (int i = 0; !stop.load(); ++i) {
      std::string id = "w-" + std::to_string(100000 + i);
      auto r = app.state->db.with([&](Connection& c) {
        ContactRow row;
        row.id = id;
        row.display_name = "Written";
        insert_contact(c, row);
      });
      if (r.ok()) committed.push_back(id);
    }
  });
  app.run_jobs();
  stop = true;
  writer.join();
  ASSERT_FALSE(committed.empty());

  auto safety_path = app.db([&](Connection& c) {
    return c.scalar_text("SELECT safety_backup_path FROM restore_records WHERE id=?1", pre["id"].get<std::string>());
  });
  ASSERT_TRUE(safety_path);
  const fs::path copy = app.dir.path() / "safety-db";
  for (const auto& e : zip_entries(*safety_path))
    if (e.name == "database.sqlite") write_file(copy, e.bytes);
  Connection safety = Connection::open(copy.string());
  size_t in_safety = 0, in_restored = 0;
  for (const auto& id : committed) {
    bool s = safety.scalar("SELECT count(*) FROM contacts WHERE id=?1", id) == 1;
    bool r = app.count("SELECT count(*) FROM contacts WHERE id='" + id + "'") == 1;
    EXPECT_TRUE(s || r) << id << " is in neither the safety backup nor the restored data";
    in_safety += s;
    in_restored += r;
  }
  EXPECT_EQ(in_safety + in_restored, committed.size());
}

// A backup taken while a campaign's deletion was unfinished (its batches
// failing, as on a full disk) holds the hidden campaign with its rows:
// restored, the deletion is finished by the worker.
TEST(PortabilityRestore, ACampaignDeletionUnfinishedInTheBackupIsFinishedAfterTheRestore) {
  PortabilityApp app;
  app.db([](Connection& c) {
    c.exec("INSERT INTO messaging_accounts(id, workspace_id, display_name, transport_type, connection_state, "
           "created_at, updated_at) VALUES ('acc', 'local', 'Main line', 'meta_cloud', 'connected', 1, 1)");
    c.exec("INSERT INTO campaigns(id, workspace_id, account_id, name, status, message_body, created_at, updated_at) "
           "VALUES ('k', 'local', 'acc', 'Gone', 'failed', 'Hello', 1, 1)");
    c.exec("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 9) "
           "INSERT INTO campaign_recipients(id, campaign_id, destination_normalized, consent_snapshot, status) "
           "SELECT 'r' || i, 'k', '+6012000' || i, 'opted_in', 'failed' FROM n");
    c.exec("CREATE TEMP TRIGGER keep_recipients BEFORE DELETE ON main.campaign_recipients "
           "BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END");
  });
  EXPECT_EQ(app.err("delete_campaign", {{"input", {{"campaignId", "k"}, {"confirmed", true}}}})["code"],
            "DATABASE_ERROR");
  const fs::path archive = app.dir.path() / "mid-deletion.xlqbackup";
  ASSERT_EQ(app.job_status(app.backup_to(archive)["jobId"]), "completed");
  EXPECT_EQ(app.count("SELECT count(*) FROM campaign_recipients"), 10);
  app.db([](Connection& c) { c.exec("DROP TRIGGER temp.keep_recipients"); });
  app.run_jobs();
  EXPECT_EQ(app.count("SELECT count(*) FROM campaigns"), 0);

  ojson pre = app.preflight(archive);
  ASSERT_EQ(pre["status"], "validated") << pre.dump();
  app.ok("start_data_restore", {{"input", {{"restoreId", pre["id"]}, {"confirmed", true}}}});
  app.run_jobs();
  EXPECT_EQ(app.count("SELECT count(*) FROM campaign_recipients"), 0);
  EXPECT_EQ(app.count("SELECT count(*) FROM campaigns"), 0);
  EXPECT_EQ(app.count("SELECT count(*) FROM audit_events WHERE event_type = 'campaign.deleted'"), 1);
}
