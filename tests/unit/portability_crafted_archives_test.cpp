// Crafted restore archives: entries whose stream is longer than their
// headers say, manifests that claim more than the headers, honest sizes over
// the bound, twin names of one staged file, names the file system cannot
// hold, and staged databases with objects under SQLite's own names. Each is
// refused by the preflight with its own reason, writes no more than the
// headers declare, leaves nothing staged and leaves the live book as it was.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <zip.h>

#include <fstream>

#include "application/data_portability/archive_reader.h"
#include "crafted_zip.h"
#include "portability_fixture.h"

using namespace portability_test;

namespace {

// A resource entry of a crafted archive and what the manifest says of it.
struct Resource {
  crafted_zip::Entry entry;
  std::optional<uint64_t> listed_size;  // default: the size the headers declare
  std::optional<std::string> listed_sha;  // default: the SHA-256 of the stream's data
};

// An archive of the manifest, `db` as its database and the resources, the
// manifest listing each as given.
void write_crafted(const fs::path& path, const std::string& db, const std::vector<Resource>& resources,
                   int64_t schema_version = DataPortabilityService::newest_schema_version()) {
  ojson files = ojson::array();
  files.push_back({{"path", "database.sqlite"}, {"sha256", sha_hex(db)}, {"byteSize", db.size()}});
  for (const auto& r : resources) {
    const uint64_t declared = r.entry.declared.value_or(r.entry.data.size());
    files.push_back({{"path", r.entry.name},
                     {"sha256", r.listed_sha.value_or(sha_hex(r.entry.data))},
                     {"byteSize", r.listed_size.value_or(declared)}});
  }
  ojson manifest = {{"formatVersion", 1},
                    {"app", "Parlivo"},
                    {"createdAt", TestApp::kStart},
                    {"schemaVersion", schema_version},
                    {"files", files}};
  std::vector<crafted_zip::Entry> entries = {{"manifest.json", manifest.dump(2)}, {"database.sqlite", db}};
  for (const auto& r : resources) entries.push_back(r.entry);
  write_file(path, crafted_zip::build(entries));
}

// Bytes this process has handed to write() so far.
uint64_t bytes_written() {
  std::ifstream io("/proc/self/io");
  std::string key;
  uint64_t value = 0;
  while (io >> key >> value)
    if (key == "wchar:") return value;
  return 0;
}

// The bytes of every file the application keeps in its data and cache folders.
uint64_t app_disk_use(PortabilityApp& app) {
  uint64_t total = 0;
  for (const fs::path& root : {app.state->paths.data_dir, app.state->paths.cache_dir}) {
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
      if (it->is_regular_file(ec)) total += it->file_size(ec);
  }
  return total;
}

// A live book with one contact and the database of its backup, which
// crafted archives carry so that only what they add is at fault.
struct Book {
  PortabilityApp app;
  std::string db;
  Book() {
    app.add_contact("c-1", "Ana");
    const fs::path good = app.dir.path() / "good.xlqbackup";
    app.backup_to(good);
    db = entry_bytes(good, "database.sqlite");
  }
  // Runs the preflight of `archive`, expecting a refusal with `detail`, and
  // checks what the refusal left: nothing staged or recorded, no more on disk
  // than before, the live book whole, and no more written than `max_written`.
  void refused(const fs::path& archive, const std::string& detail, uint64_t max_written, const std::string& label) {
    const uint64_t disk_before = app_disk_use(app);
    const uint64_t written_before = bytes_written();
    ojson e = app.preflight(archive);
    const uint64_t written = bytes_written() - written_before;
    EXPECT_EQ(e.value("code", ""), "BACKUP_ERROR") << label << " " << e.dump();
    EXPECT_EQ(e.value("detailSafe", ojson()).dump(), ojson(detail).dump()) << label;
    EXPECT_EQ(e.value("retryable", true), false) << label;
    EXPECT_LE(written, max_written) << label;
    EXPECT_EQ(staging_dirs(app), 0u) << label;
    EXPECT_EQ(app_disk_use(app), disk_before) << label;
    EXPECT_EQ(app.count("SELECT count(*) FROM restore_records"), 0) << label;
    EXPECT_EQ(app.count("SELECT count(*) FROM contacts"), 1) << label;
    EXPECT_EQ(app.db([](Connection& c) { return c.scalar_text("PRAGMA integrity_check").value_or(""); }), "ok")
        << label;
  }
};

constexpr uint64_t kGiB = 1ull << 30;

}  // namespace

// An entry whose headers declare 1,000 bytes while its stream inflates to
// 8 MiB: with the stream's true size and hash in the manifest it was taken
// whole; with a manifest that claims 20 GiB, written until the stream ended.
// Now the manifest is held to the headers and nothing past the headers' size
// is written. Honest sizes over 4 GiB have their own reason.
TEST(PortabilityCraftedArchives, SizesAreHeldToTheHeaders) {
  Book book;
  const std::string zeros(8u << 20, '\0'), more_zeros(24u << 20, '\0');
  // What a refusal may write at most: the database and what the crafted
  // entry's headers declare, with room for the test's own bookkeeping.
  auto bound = [&](uint64_t declared) { return book.db.size() + declared + (64u << 10); };
  struct Case {
    const char* name;
    std::vector<Resource> resources;
    const char* detail;
    uint64_t max_written;
  } cases[] = {
      {"stream-longer-than-headers", {{{"resources/zeros.bin", zeros, 1000}, zeros.size()}},
       "backup checksum validation failed", bound(0)},
      {"manifest-claims-20-gib", {{{"resources/zeros.bin", zeros, 1000}, 20 * kGiB}},
       "backup checksum validation failed", bound(0)},
      {"headers-claim-more-than-manifest", {{{"resources/zeros.bin", zeros, 2 * kGiB}, zeros.size()}},
       "backup checksum validation failed", bound(0)},
      // Headers and manifest agree; the stream goes on past them.
      {"stream-longer-than-both", {{{"resources/zeros.bin", zeros, 1000}}}, "backup checksum validation failed",
       bound(1000)},
      {"large-stream-longer-than-both", {{{"resources/zeros.bin", more_zeros, 16u << 20}}},
       "backup checksum validation failed", bound(16u << 20)},
      // ZIP64 headers and the manifest agree on 20 GiB: over the bound.
      {"zip64-20-gib", {{{"resources/zeros.bin", zeros, 20 * kGiB, true}}},
       "backup resources exceed the supported limit", bound(0)},
      {"two-of-3-gib", {{{"resources/a.bin", zeros, 3 * kGiB}}, {{"resources/b.bin", zeros, 3 * kGiB}}},
       "backup resources exceed the supported limit", bound(0)},
  };
  for (const auto& c : cases) {
    const fs::path archive = book.app.dir.path() / (std::string(c.name) + ".xlqbackup");
    write_crafted(archive, book.db, c.resources);
    book.refused(archive, c.detail, c.max_written, c.name);
  }
}

// The declared sizes must fit the staging folder's free space with room to
// spare, or nothing is written at all.
TEST(PortabilityCraftedArchives, RefusedWhenTheStagingDiskCannotHoldIt) {
  Book book;
  const fs::path archive = book.app.dir.path() / "fits.xlqbackup";
  const std::string photo(1u << 20, 'p');
  write_crafted(archive, book.db, {{{"resources/photo.bin", photo}}});
  const uint64_t declared = book.db.size() + photo.size();
  const fs::path staging = book.app.dir.path() / "staging";
  struct Case {
    uint64_t free;
    bool fits;
  } cases[] = {{declared, false}, {declared + (8u << 20), false}, {declared + (64u << 20), true}};
  for (const auto& c : cases) {
    fs::remove_all(staging);
    fs::create_directories(staging);
    auto got = portability::extract_and_validate(archive, staging, {},
                                                 [&](const fs::path&) -> Result<uint64_t> { return c.free; });
    if (c.fits) {
      EXPECT_TRUE(got.ok()) << c.free << " " << (got.ok() ? "" : got.error().detail);
    } else {
      ASSERT_FALSE(got.ok()) << c.free;
      EXPECT_STREQ(got.error().code(), "DATABASE_FULL") << c.free;
      EXPECT_NE(got.error().detail.find("the data folder's disk is full"), std::string::npos) << got.error().detail;
      EXPECT_TRUE(fs::is_empty(staging)) << c.free;
    }
  }
}

// Two listed entries whose names reach one staged file would be written by
// two threads at once into that file: refused as a repeated entry is.
TEST(PortabilityCraftedArchives, TwinNamesOfOneStagedFileAreRefused) {
  Book book;
  const std::string one(300u << 10, '1'), two(300u << 10, '2');
  struct Case {
    const char* name;
    const char* first;
    const char* second;
  } cases[] = {
      {"double-slash", "resources/x.bin", "resources//x.bin"},
      {"dot", "resources/x.bin", "resources/./x.bin"},
      {"dot-inside", "resources/a/./x.bin", "resources/a/x.bin"},
      {"trailing-dot-folder", "resources/a/x.bin", "resources/a/.//x.bin"},
  };
  for (const auto& c : cases) {
    const fs::path archive = book.app.dir.path() / (std::string(c.name) + ".xlqbackup");
    write_crafted(archive, book.db, {{{c.first, one}}, {{c.second, two}}});
    book.refused(archive, "backup contains an unexpected path", book.db.size() + 2 * one.size() + (64u << 10), c.name);
  }
  // One such name on its own is an ordinary resource.
  const fs::path single = book.app.dir.path() / "single.xlqbackup";
  write_crafted(single, book.db, {{{"resources//x.bin", one}}});
  EXPECT_EQ(book.app.preflight(single).value("resourceCount", -1), 1);
}

// A name ending in "/." names a folder once the dot is dropped: its entry
// would be opened at the folder's path and fail as a retryable file error.
TEST(PortabilityCraftedArchives, NamesOfAFolderAreRefused) {
  Book book;
  struct Case {
    const char* name;
    std::vector<std::string> names;
  } cases[] = {
      {"folder-dot", {"resources/x/."}},
      {"resources-dot", {"resources/."}},
      {"dot-dot-slash-dot", {"resources/x/./."}},
      {"file-inside-then-folder-dot", {"resources/x/y.bin", "resources/x/."}},
  };
  for (const auto& c : cases) {
    std::vector<Resource> resources;
    for (const auto& n : c.names) resources.push_back({{n, "x"}});
    const fs::path archive = book.app.dir.path() / (std::string(c.name) + ".xlqbackup");
    write_crafted(archive, book.db, resources);
    book.refused(archive, "backup contains an unexpected path", book.db.size() + (64u << 10), c.name);
  }
}

// Names the file system refuses are refused before anything is written, with
// the reason and as a refusal that trying again cannot get past.
TEST(PortabilityCraftedArchives, NamesTheFileSystemCannotHoldAreRefused) {
  Book book;
  std::string deep = "resources";
  while (deep.size() < 4200) deep += "/" + std::string(200, 'd');
  struct Case {
    const char* name;
    std::vector<std::string> names;
    const char* detail;
  } cases[] = {
      {"long-component", {"resources/" + std::string(256, 'n')}, "backup contains a name too long for the file system"},
      {"long-path", {deep + "/x.bin"}, "backup contains a name too long for the file system"},
      {"file-then-folder", {"resources/a", "resources/a/b"}, "backup contains a name that is both a file and a folder"},
      {"folder-then-file", {"resources/a/b", "resources/a"}, "backup contains a name that is both a file and a folder"},
      {"folder-then-twin-file", {"resources/a/b/c", "resources//a/./b"},
       "backup contains a name that is both a file and a folder"},
  };
  for (const auto& c : cases) {
    std::vector<Resource> resources;
    for (const auto& n : c.names) resources.push_back({{n, "x"}});
    const fs::path archive = book.app.dir.path() / (std::string(c.name) + ".xlqbackup");
    write_crafted(archive, book.db, resources);
    book.refused(archive, c.detail, book.db.size() + (64u << 10), c.name);
  }
  // A component of exactly 255 bytes is an ordinary name.
  const fs::path longest = book.app.dir.path() / "longest.xlqbackup";
  write_crafted(longest, book.db, {{{"resources/" + std::string(255, 'n'), "x"}}});
  EXPECT_EQ(book.app.preflight(longest).value("resourceCount", -1), 1);
}

// Every schema object of the staged database is compared, those under
// SQLite's own "sqlite_" prefix too: only sqlite_sequence and the statistics
// tables are SQLite's, and only as the tables SQLite makes.
TEST(PortabilityCraftedArchives, ObjectsUnderSqliteNamesAreRefused) {
  Book book;
  const fs::path scratch = book.app.dir.path() / "scratch.sqlite";
  auto changed = [&](const std::string& sql) {
    write_file(scratch, book.db);
    sqlite3* raw = nullptr;
    EXPECT_EQ(sqlite3_open(scratch.c_str(), &raw), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(raw, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(raw, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(raw);
    sqlite3_close(raw);
    return read_file(scratch);
  };
  // SQLite refuses these names in CREATE statements; a crafted file writes
  // them into the schema table directly.
  auto planted = [&](const std::string& type, const std::string& name, const std::string& table,
                     const std::string& sql) {
    return changed("PRAGMA writable_schema=ON; INSERT INTO sqlite_schema(type,name,tbl_name,rootpage,sql) VALUES('" +
                   type + "','" + name + "','" + table + "',0,'" + sql + "'); PRAGMA writable_schema=OFF;");
  };
  struct Case {
    const char* name;
    std::string db;
  } cases[] = {
      {"trigger-erasing-audit",
       planted("trigger", "sqlite_erase", "audit_events",
               "CREATE TRIGGER sqlite_erase AFTER INSERT ON audit_events BEGIN "
               "DELETE FROM audit_events WHERE rowid=new.rowid; END")},
      {"trigger-on-contacts",
       planted("trigger", "sqlite_block", "contacts",
               "CREATE TRIGGER sqlite_block BEFORE INSERT ON contacts BEGIN SELECT RAISE(ABORT,''no''); END")},
      {"view", planted("view", "sqlite_view", "sqlite_view", "CREATE VIEW sqlite_view AS SELECT 1")},
      {"stat-name-as-view", planted("view", "sqlite_stat4", "sqlite_stat4", "CREATE VIEW sqlite_stat4 AS SELECT 1")},
  };
  for (const auto& c : cases) {
    const fs::path archive = book.app.dir.path() / (std::string(c.name) + ".xlqbackup");
    write_crafted(archive, c.db, {});
    book.refused(archive, "the staged database failed integrity validation", UINT64_MAX, c.name);
  }
  // Statistics that ANALYZE wrote are SQLite's own table: the backup passes.
  const fs::path analyzed = book.app.dir.path() / "analyzed.xlqbackup";
  write_crafted(analyzed, changed("ANALYZE;"), {});
  EXPECT_EQ(book.app.preflight(analyzed).value("status", ""), "validated");
}
