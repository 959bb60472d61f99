// Backups whose database passes SQLite's b-tree checks but would not make a
// working book: damaged full-text indexes, totals kept by triggers that no
// longer match their rows, text that is not UTF-8, rows that refer to missing
// rows, a damaged file header and a header that suggests an unbounded page
// cache. Each is the app's own backup with its database edited and the
// archive packed again with a correct manifest.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "application/data_portability/staged_files.h"
#include "crafted_zip.h"
#include "infrastructure/database/foreign_database.h"
#include "infrastructure/database/open_database.h"
#include "portability_fixture.h"

using namespace portability_test;

namespace {

// A book of two contacts with phones (so both full-text indexes hold rows),
// one campaign with three recipients, and the database of its backup.
struct Book {
  PortabilityApp app;
  std::string db;
  fs::path scratch;
  int archives = 0;

  Book() {
    for (auto [name, phone] : {std::pair{"Ana", "+60123000111"}, {"Jos\xC3\xA9", "+60123000222"}})
      app.ok("create_contact", {{"input",
                                 {{"firstName", name},
                                  {"lastName", "Tan"},
                                  {"displayName", ""},
                                  {"email", ""},
                                  {"phone", phone},
                                  {"lifetimeValueMinor", 0},
                                  {"currencyCode", "MYR"},
                                  {"consentState", "unknown"}}}});
    app.db([](Connection& c) {
      insert_account(c, "acc", 1);
      c.exec(
          "INSERT INTO campaigns(id,workspace_id,account_id,name,status,message_body,created_at,updated_at) "
          "VALUES('cmp','local','acc','Launch','completed','Hi',1,1);"
          "INSERT INTO campaign_recipients(id,campaign_id,destination_normalized,consent_snapshot,status,"
          "last_error_code) VALUES('r1','cmp','+60123000111','opted_in','acknowledged',NULL),"
          "('r2','cmp','+60123000222','opted_in','failed','E1'),('r3','cmp','+60123000333','opted_in','pending',NULL)");
    });
    const fs::path good = app.dir.path() / "good.xlqbackup";
    app.backup_to(good);
    db = entry_bytes(good, "database.sqlite");
    scratch = app.dir.path() / "scratch.sqlite";
  }

  // The backup's database with `sql` run on it.
  std::string edited(const std::string& sql) {
    write_file(scratch, db);
    sqlite3* raw = nullptr;
    EXPECT_EQ(sqlite3_open(scratch.c_str(), &raw), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(raw, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(raw, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql << ": " << sqlite3_errmsg(raw);
    sqlite3_close(raw);
    return read_file(scratch);
  }
  // The backup's database with `bytes` written at `offset` of its file.
  std::string patched(size_t offset, const std::string& bytes) {
    std::string out = edited("");
    out.replace(offset, bytes.size(), bytes);
    return out;
  }

  // An archive holding `database`, with a manifest that describes it.
  fs::path pack(const std::string& database) {
    ojson manifest = {{"formatVersion", 1},
                      {"app", "Parlivo"},
                      {"createdAt", TestApp::kStart},
                      {"schemaVersion", DataPortabilityService::newest_schema_version()},
                      {"files", ojson::array({{{"path", "database.sqlite"},
                                               {"sha256", sha_hex(database)},
                                               {"byteSize", database.size()}}})}};
    const fs::path archive = app.dir.path() / ("crafted-" + std::to_string(++archives) + ".xlqbackup");
    write_file(archive, crafted_zip::build({{"manifest.json", manifest.dump(2)}, {"database.sqlite", database}}));
    return archive;
  }

  // The preflight's refusal of `database`; nothing is staged or recorded.
  ojson refused(const std::string& database) {
    ojson e = app.preflight(pack(database));
    EXPECT_EQ(staging_dirs(app), 0u);
    EXPECT_EQ(app.count("SELECT count(*) FROM restore_records WHERE status='validated'"), 0);
    return e;
  }

  // Preflight, restore and the worker's run: the restore job's status.
  std::string restored(const std::string& database) {
    ojson pre = app.preflight(pack(database));
    if (pre.value("status", "") != "validated") return "refused: " + pre.dump();
    ojson job = app.ok("start_data_restore", {{"input", {{"restoreId", pre["id"]}, {"confirmed", true}}}});
    app.run_jobs();
    return app.job_status(job["jobId"]);
  }

  ojson contacts(const ojson& query = ojson::object()) {
    ojson q = {{"page", 1}, {"pageSize", 50}};
    for (auto it = query.begin(); it != query.end(); ++it) q[it.key()] = it.value();
    return app.ok("list_contacts", {{"query", q}});
  }
};

void expect_refusal(const ojson& e, const std::string& detail, const std::string& label) {
  EXPECT_EQ(e.value("code", ""), "BACKUP_ERROR") << label << " " << e.dump();
  EXPECT_EQ(e.value("detailSafe", ojson()).dump(), ojson(detail).dump()) << label;
  EXPECT_EQ(e.value("retryable", true), false) << label;
}

}  // namespace

// SQLite's b-tree checks do not read inside a full-text index: a backup with
// a damaged one was restored, and then every contact write and every search
// failed. FTS5's own check refuses it, and names the index.
TEST(PortabilityRestoredBook, DamagedFullTextIndexesAreRefused) {
  Book book;
  struct Case {
    const char* name;
    const char* damage;
    const char* index;
  } cases[] = {
      {"structure-record", "UPDATE search_index_data SET block = X'0102030405' WHERE id = 10", "search_index"},
      {"leaves-deleted", "DELETE FROM contact_identifier_fragments_data WHERE id > 10", "contact_identifier_fragments"},
      {"format-version", "UPDATE search_index_config SET v = 5 WHERE k = 'version'", "search_index"},
      {"fragments-format-version", "UPDATE contact_identifier_fragments_config SET v = 5 WHERE k = 'version'",
       "contact_identifier_fragments"},
  };
  for (const auto& c : cases)
    expect_refusal(book.refused(book.edited(c.damage)),
                   std::string("the staged database's full-text index ") + c.index + " is damaged", c.name);
  EXPECT_EQ(book.contacts({{"search", "Ana"}})["total"], 1);
}

// The health check (start-up and database_health) sees the same damage: the
// book's own damaged index is reported, and a file with one is not opened.
TEST(PortabilityRestoredBook, HealthCheckSeesFullTextDamage) {
  Book book;
  EXPECT_EQ(book.app.ok("database_health")["status"], "healthy");
  const fs::path copy = book.app.dir.path() / "damaged.sqlite";
  write_file(copy, book.edited("UPDATE search_index_config SET v = 5 WHERE k = 'version'"));
  auto opened = open_database(copy.string(), TestApp::kStart);
  ASSERT_FALSE(opened.ok());
  EXPECT_STREQ(opened.error().code(), "DATABASE_INTEGRITY_FAILED");

  book.app.db([](Connection& c) { c.exec("UPDATE contact_identifier_fragments_config SET v = 5 WHERE k = 'version'"); });
  ojson health = book.app.ok("database_health");
  EXPECT_EQ(health["status"], "attention_required");
  EXPECT_EQ(health["integrity"], "full-text index contact_identifier_fragments is damaged");
}

// The totals kept by triggers were taken from the backup as they stood: the
// contact list answered a total of -7 and no rows, or five million, or failed
// on a sum that overflows. They are counted again from the rows.
TEST(PortabilityRestoredBook, KeptTotalsAreCountedAgainFromTheirRows) {
  Book book;
  struct Case {
    const char* name;
    const char* damage;
  } cases[] = {
      {"negative", "UPDATE contact_list_counts SET contact_count = -7"},
      {"five-million", "UPDATE contact_list_counts SET contact_count = 5000000"},
      {"overflowing",
       "UPDATE contact_list_counts SET contact_count = 9223372036854775807;"
       "INSERT INTO contact_list_counts VALUES('local','active','opted_in','','',9223372036854775807)"},
      {"deleted", "DELETE FROM contact_list_counts"},
      {"campaign-counts",
       "UPDATE campaign_snapshot_counts SET total_count = -7, acknowledged_count = 40, failed_count = 0;"
       "UPDATE campaign_status_counts SET recipient_count = recipient_count + 100;"
       "DELETE FROM campaign_error_counts"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(book.restored(book.edited(c.damage)), "completed");
    ojson page = book.contacts();
    EXPECT_EQ(page["total"], 2);
    EXPECT_EQ(page["data"].size(), 2u);
    EXPECT_EQ(book.contacts({{"consentState", "opted_in"}})["total"], 0);
    EXPECT_EQ(book.app.count("SELECT total_count*1000000+acknowledged_count*10000+failed_count*100+excluded_count "
                             "FROM campaign_snapshot_counts WHERE campaign_id='cmp'"),
              3010100);
    EXPECT_EQ(book.app.db([](Connection& c) {
      return c.scalar_text(
                  "SELECT group_concat(status||'='||recipient_count, ',') FROM "
                  "(SELECT * FROM campaign_status_counts WHERE campaign_id='cmp' ORDER BY status)")
          .value_or("");
    }),
              "acknowledged=1,failed=1,pending=1");
    EXPECT_EQ(book.app.count("SELECT recipient_count FROM campaign_error_counts WHERE campaign_id='cmp' AND "
                             "error_code='E1'"),
              1);
  }
  // The triggers go on from the counted totals.
  book.app.ok("create_contact", {{"input",
                                  {{"firstName", "Lee"},
                                   {"lastName", "Wong"},
                                   {"displayName", ""},
                                   {"email", ""},
                                   {"phone", "+60123000999"},
                                   {"lifetimeValueMinor", 0},
                                   {"currencyCode", "MYR"},
                                   {"consentState", "unknown"}}}});
  EXPECT_EQ(book.contacts()["total"], 3);
}

// No command writes text that is not UTF-8; a backup holding some (as TEXT,
// or as bytes stored as a BLOB in a text column) made every page showing the
// contact fail. It is refused, naming the column.
TEST(PortabilityRestoredBook, TextThatIsNotUtf8IsRefused) {
  Book book;
  struct Case {
    const char* name;
    const char* damage;
    const char* column;
  } cases[] = {
      {"invalid-text", "UPDATE contacts SET display_name = CAST(X'416E61FF' AS TEXT) WHERE display_name = 'Ana Tan'",
       "contacts.display_name"},
      {"surrogate", "UPDATE contacts SET company = CAST(X'EDA080' AS TEXT) WHERE display_name = 'Ana Tan'",
       "contacts.company"},
      {"blob", "UPDATE contact_identifiers SET raw_value = X'2B3630' WHERE raw_value = '+60123000111'",
       "contact_identifiers.raw_value"},
  };
  for (const auto& c : cases)
    expect_refusal(book.refused(book.edited(c.damage)),
                   std::string("the staged database holds text that is not valid UTF-8 in ") + c.column, c.name);
  // Valid text of any script passes ("José" is in the book).
  EXPECT_EQ(book.app.preflight(book.pack(book.db)).value("status", ""), "validated");
}

// The preflight said "validated" for a backup the restore then refused for a
// row that refers to a missing one; and header damage was answered with a
// generic database error, retryable or without a reason. Each is refused at
// the preflight, for good, saying what is wrong.
TEST(PortabilityRestoredBook, ThePreflightRefusesWhatTheRestoreWouldRefuse) {
  Book book;
  const std::string pages = std::to_string(book.db.size() / 4096);
  struct Case {
    const char* name;
    std::string db;
    std::string detail;
  } cases[] = {
      {"missing-contact",
       book.edited("PRAGMA foreign_keys=OFF; INSERT INTO contact_identifiers(id,contact_id,identifier_type,raw_value,"
                   "normalized_value,is_primary,created_at) VALUES('orphan','missing','phone','+6010','+6010',1,1)"),
       "the staged database has rows of contact_identifiers that refer to missing rows"},
      {"schema-format-5", book.patched(44, std::string("\0\0\0\5", 4)),
       "the staged database's header is damaged: schema format 5"},
      {"page-count-1", book.patched(28, std::string("\0\0\0\1", 4)),
       "the staged database's header is damaged: page count 1 for a file of " + pages + " pages"},
      {"format-version-3", book.patched(18, "\3\3"), "the staged database's header is damaged: file format version 3"},
      {"utf16", book.patched(56, std::string("\0\0\0\2", 4)), "the staged database's header is damaged: text encoding 2"},
  };
  ASSERT_EQ(book.db.size() % 4096, 0u);
  for (const auto& c : cases) expect_refusal(book.refused(c.db), c.detail, c.name);
  EXPECT_EQ(book.contacts()["total"], 2);
}

// A header that suggests a page cache of 2^31-1 pages (offset 48) sized the
// memory of the checks that read every page. Every connection on a staged or
// foreign file sets its own size.
TEST(PortabilityRestoredBook, TheHeaderDoesNotSizeThePageCache) {
  Book book;
  const std::string huge = book.patched(48, "\x7F\xFF\xFF\xFF");
  const fs::path file = book.app.dir.path() / "huge-cache.sqlite";
  write_file(file, huge);
  {
    Connection staged = portability::open_existing_database(file);
    EXPECT_EQ(staged.scalar("PRAGMA cache_size"), -kCheckCacheKib);
  }
  {
    Connection check = open_foreign_database(file.string(), SQLITE_OPEN_READWRITE);
    EXPECT_EQ(check.scalar("PRAGMA cache_size"), -kCheckCacheKib);
  }
  // Such a file is an ordinary backup otherwise.
  EXPECT_EQ(book.restored(huge), "completed");
  EXPECT_EQ(book.contacts()["total"], 2);
}
