#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <utime.h>

#include <filesystem>
#include <fstream>

#include "infrastructure/database/checked_file.h"
#include "test_app.h"

namespace fs = std::filesystem;

namespace {

void exec_raw(const fs::path& db, const char* sql) {
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(db.c_str(), &raw), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(raw, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(raw);
  sqlite3_close(raw);
}

}  // namespace

// A checked file vouches for its check only while it is the very file that
// was checked: any write, a touch, a replacement or a log with pages beside it
// makes the opening check it again.
TEST(CheckedDatabaseFile, HoldsOnlyForTheSameBytes) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> change;  // empty: left as checked
    bool still;
  } cases[] = {
      {"untouched", {}, true},
      {"opened and read", [](const fs::path& p) { exec_raw(p, "SELECT count(*) FROM contacts"); }, true},
      {"a row written", [](const fs::path& p) { exec_raw(p, "PRAGMA journal_mode=DELETE; DELETE FROM app_settings"); },
       false},
      {"times set back", [](const fs::path& p) {
         struct stat st {};
         ::stat(p.c_str(), &st);
         std::fstream f(p, std::ios::in | std::ios::out | std::ios::binary);
         f.seekp(100);
         f.put('\0');
         f.close();
         struct utimbuf back{st.st_atime, st.st_mtime};
         ::utime(p.c_str(), &back);
       }, false},
      {"replaced by a copy", [](const fs::path& p) {
         fs::copy_file(p, p.string() + ".copy");
         fs::rename(p.string() + ".copy", p);
       }, false},
      {"a log with pages beside it", [](const fs::path& p) {
         // SQLite reads the pages of a log beside the file as part of it.
         std::ofstream(p.string() + "-wal", std::ios::binary) << std::string(4096, 'w');
       }, false},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const fs::path db = dir.path() / "staged.sqlite";
    { ASSERT_TRUE(open_database(db.string(), 1).ok()); }
    auto checked = check_database_file(db.string(), 2);
    ASSERT_TRUE(checked.ok()) << checked.error().display();
    ASSERT_TRUE(checked->stamp.has_value()) << c.name;
    EXPECT_EQ(checked->health.status, "healthy");
    if (c.change) c.change(db);
    EXPECT_EQ(still_as_checked(db.string(), *checked), c.still) << c.name;
  }
}

// A file that is not healthy is refused as the application's opening refuses it.
TEST(CheckedDatabaseFile, UnhealthyFileIsRefused) {
  const char* damages[] = {
      // A table dropped from the schema by hand leaves its pages used by nothing.
      "PRAGMA journal_mode=DELETE; CREATE TABLE probe(a,b); INSERT INTO probe VALUES(1,'x');"
      "PRAGMA writable_schema=ON; DELETE FROM sqlite_schema WHERE name='probe';",
      // A row that refers to nothing, written with the references unchecked.
      "PRAGMA journal_mode=DELETE; PRAGMA foreign_keys=OFF;"
      "INSERT INTO pipeline_stages(id,pipeline_id,name,color,sort_order,probability,updated_at) "
      "VALUES('s-x','no-such-pipeline','X','green',9,0,1);",
  };
  for (const char* damage : damages) {
    TempDir dir;
    const fs::path db = dir.path() / "staged.sqlite";
    { ASSERT_TRUE(open_database(db.string(), 1).ok()); }
    exec_raw(db, damage);
    auto checked = check_database_file(db.string(), 2);
    ASSERT_FALSE(checked.ok()) << damage;
    EXPECT_EQ(checked.error().detail, kIntegrityFailedDetail) << damage;
  }
}
