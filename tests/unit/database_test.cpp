#include <gtest/gtest.h>

#include <fstream>

#include "infrastructure/database/open_database.h"
#include "test_app.h"

namespace {
// The file sits two missing folders below the temp dir, so opening it must create both of them.
std::string db_path(const TempDir& d) { return (d.path() / "nested" / "dir" / "parlivo.db").string(); }
}  // namespace

TEST(Database, FreshFileAppliesEveryMigrationOnceAndSeedsOnce) {
  TempDir dir;
  const int64_t now = 1'700'000'000'000;
  auto conn = open_database(db_path(dir), now);  // the parent directories are created
  ASSERT_TRUE(conn.ok()) << conn.error().display();
  Connection& c = conn.value();
  // The table holds 54 rows, but the top version is 58. Version 1 also exists, so four version
  // numbers up to 58 are never used, and a row count is not the schema version.
  EXPECT_EQ(c.scalar("SELECT count(*) FROM schema_migrations"), 54);
  // Each version is recorded exactly once. Version 43 is the one a later test deletes and runs
  // again.
  EXPECT_EQ(c.scalar("SELECT count(*) FROM schema_migrations WHERE version = 43"), 1);
  EXPECT_EQ(c.scalar("SELECT max(version) FROM schema_migrations"), 58);

  struct Seed {
    const char* sql;
    int64_t expected;
  };
  const Seed seeds[] = {
      {"SELECT count(*) FROM workspaces WHERE id = 'local' AND name = 'My workspace'", 1},
      {"SELECT count(*) FROM app_settings WHERE key = 'preferences'", 1},
      {"SELECT count(*) FROM consent_settings WHERE workspace_id = 'local' AND unknown_consent_policy = 'exclude'", 1},
      {"SELECT count(*) FROM lead_sources WHERE is_builtin = 1 AND id IN ('source-manual','source-import')", 2},
      {"SELECT count(*) FROM pipelines WHERE id = 'default-pipeline' AND name = 'Sales pipeline' AND "
       "archived_at IS NULL",
       1},
      {"SELECT count(*) FROM pipeline_stages WHERE pipeline_id = 'default-pipeline'", 6},
      {"SELECT count(*) FROM pipeline_stages WHERE id = 'default-pipeline-default-stage-new' AND probability = 10", 1},
      {"SELECT count(*) FROM local_profiles WHERE id = 'default-owner-profile' AND role = 'owner'", 1},
      {"SELECT count(*) FROM workspace_profile_context WHERE active_profile_id = 'default-owner-profile'", 1},
      {"SELECT count(*) FROM privacy_settings WHERE app_lock_enabled = 0 AND auto_lock_minutes = 15 AND "
       "lock_on_minimize = 1",
       1},
      {"SELECT count(*) FROM retention_policies WHERE retention_days = 365 AND is_enabled = 0", 3},
  };
  // The streamed SQL names the failing query, since the loop by itself does not say which seed
  // check differed.
  for (const Seed& s : seeds) EXPECT_EQ(c.scalar(s.sql), s.expected) << s.sql;
  // The stored JSON is compared as exact text, so its key order and spacing are fixed by this test
  // too.
  EXPECT_EQ(c.scalar_text("SELECT value_json FROM app_settings WHERE key = 'preferences'").value(),
            R"({"locale":"en","theme":"system","currency":"MYR","notifications":false,"unknownConsentPolicy":"exclude",)"
            R"("dateFormat":"system","attachmentDownloadPolicy":"manual","launchAtStartup":false,"closeBehavior":"tray"})");

  // Pragmas of the connection.
  EXPECT_EQ(c.scalar("PRAGMA foreign_keys"), 1);
  EXPECT_EQ(c.scalar_text("PRAGMA journal_mode").value(), "wal");
  EXPECT_EQ(c.scalar("PRAGMA synchronous"), 1);  // NORMAL
  // A connection waits up to 5000 ms for a lock before it fails busy. BusyDatabaseIsRetryable sets
  // this to 0 on its second connection so that it fails at once.
  EXPECT_EQ(c.scalar("PRAGMA busy_timeout"), 5000);
}

TEST(Database, ReopeningAppliesNothingAndKeepsUserChangesToSeedRows) {
  TempDir dir;
  {
    auto conn = open_database(db_path(dir), 1000);
    ASSERT_TRUE(conn.ok());
    // These edits to seed rows are made before the inner block closes the connection, so the
    // reopen below must keep them.
    conn->execute("UPDATE workspaces SET name = 'Kedai Ana' WHERE id = 'local'");
    conn->execute("UPDATE pipeline_stages SET name = 'Fresh' WHERE id = 'default-pipeline-default-stage-new'");
  }
  auto conn = open_database(db_path(dir), 2000);
  ASSERT_TRUE(conn.ok());
  // No migration row carries the second open's time (2000), so nothing was applied again. The
  // checks below show that seeding neither overwrote nor duplicated rows.
  EXPECT_EQ(conn->scalar("SELECT count(*) FROM schema_migrations WHERE applied_at = 2000"), 0);
  EXPECT_EQ(conn->scalar_text("SELECT name FROM workspaces").value(), "Kedai Ana");
  EXPECT_EQ(conn->scalar("SELECT count(*) FROM pipeline_stages"), 6);
  EXPECT_EQ(conn->scalar_text("SELECT name FROM pipeline_stages WHERE sort_order = 0").value(), "Fresh");
  EXPECT_EQ(conn->scalar("SELECT count(*) FROM lead_sources"), 2);
  EXPECT_EQ(conn->scalar("SELECT count(*) FROM retention_policies"), 3);
}

TEST(Database, MissingVersionInTheMiddleIsAppliedAgainOrReportedAsMigrationFailure) {
  TempDir dir;
  {
    auto conn = open_database(db_path(dir), 1000);
    ASSERT_TRUE(conn.ok());
    // Deleting the record of a middle version makes the next open treat that version as pending.
    conn->execute("DELETE FROM schema_migrations WHERE version = 43");
  }
  {
    auto conn = open_database(db_path(dir), 2000);
    ASSERT_TRUE(conn.ok());  // 43 changes nothing, so re-running it succeeds
    // applied_at is the now passed to this open, which shows the row was written by the re-run.
    EXPECT_EQ(conn->scalar("SELECT applied_at FROM schema_migrations WHERE version = 43"), 2000);
  }
  // Opened with Connection::open rather than open_database, so migrate can be called directly and
  // its error read.
  Connection c = Connection::open(db_path(dir));
  c.execute("DELETE FROM schema_migrations WHERE version = 1");  // its CREATE TABLEs now collide
  auto r = migrate(c, 3000);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(std::string(r.error().code()), "MIGRATION_FAILED");
  // rfind with position 0 returning 0 is a starts-with test: the detail begins with the failing
  // version.
  EXPECT_EQ(r.error().detail.rfind("version 1: ", 0), 0u) << r.error().detail;
  // The failed version is left unrecorded, so a later open would try it again.
  EXPECT_EQ(c.scalar("SELECT count(*) FROM schema_migrations WHERE version = 1"), 0);
}

TEST(Database, FailingMigrationKeepsEarlierVersionsCommitted) {
  TempDir dir;
  Connection c = Connection::open((dir.path() / "x.db").string());
  std::vector<Migration> list = {
      {1, "one", "CREATE TABLE a(x INTEGER);"},
      {2, "two", "CREATE TABLE b(x INTEGER); INSERT INTO nowhere VALUES (1);"},
      {3, "three", "CREATE TABLE c(x INTEGER);"},
  };
  // Runs a private list with now = 5. Version 2 fails on its INSERT into a table that does not
  // exist, after its own CREATE TABLE b.
  auto r = migrate_with(c, list, 5);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().display().rfind("migration failed: version 2: ", 0), 0u);
  // Only version 1 is recorded: version 2's table and record went back together, and version 3
  // never ran.
  EXPECT_EQ(c.scalar("SELECT count(*) FROM schema_migrations"), 1);
  EXPECT_TRUE(c.table_exists("a"));
  EXPECT_FALSE(c.table_exists("b"));  // rolled back with its version
  EXPECT_FALSE(c.table_exists("c"));
}

TEST(Database, ForeignKeyViolationRefusesToOpenButHealthReportsIt) {
  TempDir dir;
  {
    auto conn = open_database(db_path(dir), 1000);
    ASSERT_TRUE(conn.ok());
    // With foreign keys off on this connection only, an app_settings row can point at a workspace
    // that does not exist.
    conn->exec("PRAGMA foreign_keys = OFF");
    conn->execute(
        "INSERT INTO app_settings(workspace_id, key, value_json, updated_at) VALUES ('ghost', 'x', '{}', 1)");
  }
  auto conn = open_database(db_path(dir), 2000);
  // The reopen finds the dangling row and fails with a fixed detail rather than a list of rows.
  ASSERT_FALSE(conn.ok());
  EXPECT_EQ(std::string(conn.error().code()), "DATABASE_INTEGRITY_FAILED");
  EXPECT_EQ(conn.error().detail, kIntegrityFailedDetail);
  // The DTO carries a null detailSafe for this error, so the fixed detail text is not passed on.
  EXPECT_TRUE(to_error_dto(conn.error())["detailSafe"].is_null());

  // A raw connection skips open_database's checks, so health_check can still report status,
  // violation count and integrity apart.
  Connection raw = Connection::open(db_path(dir));
  auto h = health_check(raw);
  ASSERT_TRUE(h.ok());
  EXPECT_EQ(h->status, "attention_required");
  EXPECT_EQ(h->foreign_key_violations, 1);
  EXPECT_EQ(h->integrity, "ok");
}

TEST(Database, NotADatabaseIsReportedAsCorrupt) {
  TempDir dir;
  std::filesystem::path p = dir.path() / "parlivo.db";
  {
    std::ofstream f(p);
    // 4096 bytes of 'x' carry no SQLite header, so the open fails as DatabaseCorrupt rather than
    // as a migration or integrity error.
    f << std::string(4096, 'x');
  }
  auto conn = open_database(p.string(), 1);
  ASSERT_FALSE(conn.ok());
  EXPECT_EQ(conn.error().kind, ErrorKind::DatabaseCorrupt);
}

TEST(Database, HealthCommandAnswersTheFourKeysInOrder) {
  TestApp app;
  ojson h = app.ok("database_health");
  // The exact dump string fixes the four values and also their key order.
  EXPECT_EQ(h.dump(), R"({"status":"healthy","schemaVersion":58,"integrity":"ok","foreignKeyViolations":0})");
}

TEST(Database, BusyDatabaseIsRetryable) {
  TempDir dir;
  auto a = open_database(db_path(dir), 1);
  ASSERT_TRUE(a.ok());
  Connection b = Connection::open(db_path(dir));
  // With no wait, b's BEGIN IMMEDIATE fails at once while a holds the write lock.
  b.exec("PRAGMA busy_timeout = 0");
  a->exec("BEGIN IMMEDIATE");
  // guarded runs the lambda and reports its busy failure as an error Result instead of letting it
  // out.
  auto r = guarded(b, [](Connection& c) { c.exec("BEGIN IMMEDIATE"); });
  // The rollback comes before the asserts, which return early on failure.
  a->exec("ROLLBACK");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(std::string(r.error().code()), "DATABASE_BUSY");
  EXPECT_TRUE(r.error().retryable());
}

// A file that was never analysed (as every file written before statistics were
// kept) is analysed when it is opened; a bulk change can ask for fresh ones.
TEST(Database, OpeningAnUnanalysedFileGivesThePlannerStatistics) {
  TempDir dir;
  // Returns the stat string of an index from sqlite_stat1, or "none" when the table or row is
  // absent. The first number of a stat string is the index's row count.
  auto stat_rows = [](Connection& c, const char* index) {
    if (!c.table_exists("sqlite_stat1")) return std::string("none");
    return c.scalar_text("SELECT stat FROM sqlite_stat1 WHERE idx = ?1", index).value_or("none");
  };
  {
    auto conn = open_database(db_path(dir), 1);
    ASSERT_TRUE(conn.ok()) << conn.error().display();
    // Inserts contacts c1..c300 with a recursive CTE, then drops sqlite_stat1 so the file looks
    // never analysed.
    conn->exec(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300) "
        "INSERT INTO contacts(id, workspace_id, display_name, created_at, updated_at) "
        "SELECT 'c' || i, 'local', 'Name ' || i, i, i FROM n");
    conn->exec("DROP TABLE sqlite_stat1");
  }
  auto conn = open_database(db_path(dir), 2);
  ASSERT_TRUE(conn.ok()) << conn.error().display();
  // The reopen analysed the file, so the index stat starts with its 300 rows.
  EXPECT_EQ(stat_rows(conn.value(), "idx_contacts_list_name").substr(0, 4), "300 ");
  conn->exec(
      "WITH RECURSIVE n(i) AS (SELECT 301 UNION ALL SELECT i + 1 FROM n WHERE i < 1000) "
      "INSERT INTO contacts(id, workspace_id, display_name, created_at, updated_at) "
      "SELECT 'c' || i, 'local', 'Name ' || i, i, i FROM n");
  // Rows 301..1000 add 700 rows, for 1000 in all. Passing true asks for a fresh analysis after
  // this bulk change.
  ASSERT_TRUE(optimize_database(conn.value(), true).ok());
  // The analysis reads a bounded sample, so the new row count is an estimate.
  EXPECT_GT(std::stoi(stat_rows(conn.value(), "idx_contacts_list_name")), 600);
}

// A statement inside a transaction whose sub-journal outgrows memory: the
// journal moves to a temporary file in one copy of its in-memory block.
TEST(Database, AStatementChangingMegabytesInsideATransactionCompletes) {
  TempDir dir;
  auto conn = open_database(db_path(dir), 1);
  ASSERT_TRUE(conn.ok()) << conn.error().display();
  Connection& c = conn.value();
  c.exec("CREATE TABLE bulk(id INTEGER PRIMARY KEY, body TEXT NOT NULL CHECK (length(body) > 0))");
  // Builds 3000 rows, ids 0..2999, each holding 1000 hex characters from 500 random bytes: about 3
  // MB of text.
  c.execute(
      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 2999)"
      " INSERT INTO bulk(id, body) SELECT i, hex(randomblob(500)) FROM n");
  Transaction tx(c);
  // A first change inside the transaction, so the UPDATE below runs as a later statement of an
  // open transaction.
  c.execute("INSERT INTO bulk(id, body) VALUES (-1, 'first')");
  // Rewrites every row with id >= 0, all 3000 of them. Row -1 is left as it is.
  EXPECT_EQ(c.execute("UPDATE bulk SET body = body || 'x' WHERE id >= 0"), 3000);
  tx.commit();
  // After the commit all 3000 rewritten bodies end in x, and the 'first' row does not match.
  EXPECT_EQ(c.scalar("SELECT count(*) FROM bulk WHERE body LIKE '%x'"), 3000);
}
