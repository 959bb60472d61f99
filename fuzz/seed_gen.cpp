// Writes the seed corpus of the two fuzz targets (run once by hand:
// fuzz_seed_gen <fuzz/corpus>). Seeds are small valid inputs and a few
// near misses, so mutations start from the structures the readers accept.
#include <zip.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "application/data_portability/archive_files.h"
#include "application/data_portability/manifest.h"
#include "crafted_zip.h"
#include "fuzz_support.h"
#include "infrastructure/database/open_database.h"

namespace fs = std::filesystem;

namespace {

void write_text(const fs::path& p, const std::string& s) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << s;
}

void add(zip_t* z, const std::string& name, const std::string& bytes) {
  auto* copy = static_cast<char*>(malloc(bytes.size() + 1));
  memcpy(copy, bytes.data(), bytes.size());
  zip_source_t* s = zip_source_buffer(z, copy, bytes.size(), 1);
  zip_int64_t i = zip_file_add(z, name.c_str(), s, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
  zip_set_file_compression(z, static_cast<zip_uint64_t>(i), ZIP_CM_DEFLATE, 6);
}

// A backup-shaped ZIP; `manifest_for` decides which files the manifest lists.
void archive(const fs::path& out, const std::vector<std::pair<std::string, std::string>>& entries,
             bool with_manifest, const fs::path& scratch) {
  portability::BackupManifest m;
  m.created_at = 1'765'000'000'000;
  m.schema_version = 44;
  for (const auto& [name, bytes] : entries) {
    write_text(scratch, bytes);
    m.files.push_back(portability::manifest_file(scratch, name).value());
  }
  int err = 0;
  zip_t* z = zip_open(out.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (with_manifest) add(z, "manifest.json", portability::manifest_pretty(m));
  for (const auto& [name, bytes] : entries) add(z, name, bytes);
  zip_close(z);
}

// An archive written byte by byte: each resource's headers declare
// `declared` (default: its size) and the manifest lists `listed` (default:
// the declared size) with the SHA-256 of its data.
struct CraftedResource {
  crafted_zip::Entry entry;
  std::optional<uint64_t> listed;
};
void crafted(const fs::path& out, const std::string& db, const std::vector<CraftedResource>& resources,
             const fs::path& scratch) {
  portability::BackupManifest m;
  m.created_at = 1'765'000'000'000;
  m.schema_version = 44;
  write_text(scratch, db);
  m.files.push_back(portability::manifest_file(scratch, "database.sqlite").value());
  std::vector<crafted_zip::Entry> entries;
  for (const auto& r : resources) {
    write_text(scratch, r.entry.data);
    portability::ManifestFile f = portability::manifest_file(scratch, r.entry.name).value();
    f.byte_size = r.listed.value_or(r.entry.declared.value_or(r.entry.data.size()));
    m.files.push_back(f);
  }
  entries.push_back({"manifest.json", portability::manifest_pretty(m)});
  entries.push_back({"database.sqlite", db});
  for (const auto& r : resources) entries.push_back(r.entry);
  write_text(out, crafted_zip::build(entries));
}

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// libzip writes no two entries under one name: the second is added under a
// stand-in name of the same length, renamed in the local and central headers
// afterwards (the name is outside the entry's checksum).
void name_twice(const fs::path& p, const std::string& stand_in, const std::string& name) {
  std::string bytes = read_all(p);
  for (size_t at = bytes.find(stand_in); at != std::string::npos; at = bytes.find(stand_in, at + 1))
    bytes.replace(at, name.size(), name);
  write_text(p, bytes);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_seed_gen <corpus dir>\n");
    return 2;
  }
  const fs::path root = argv[1];
  const fs::path a = root / "archive", c = root / "container";
  fs::create_directories(a);
  fs::create_directories(c);
  const fs::path scratch = fs::temp_directory_path() / "parlivo-seed-scratch";
  const std::string db = "SQLite format 3" + std::string(1, '\0') + std::string(200, 'd');

  archive(a / "backup-with-resources", {{"database.sqlite", db}, {"resources/attachments/a.txt", "hello"},
                                        {"resources/logo.png", std::string(64, 'p')}}, true, scratch);
  archive(a / "backup-database-only", {{"database.sqlite", db}}, true, scratch);
  archive(a / "backup-without-manifest", {{"database.sqlite", db}}, false, scratch);
  archive(a / "backup-unsafe-name", {{"database.sqlite", db}, {"resources/../escape.txt", "x"}}, true, scratch);
  archive(a / "backup-backslash-name", {{"database.sqlite", db}, {"resources\\dir\\b.txt", "b"}}, true, scratch);
  archive(a / "backup-empty-database", {{"database.sqlite", ""}}, true, scratch);
  // A second manifest (listing nothing) and a second database after the first.
  archive(a / "backup-duplicate-manifest", {{"database.sqlite", db}, {"manifest.jsoX", "{\"files\":[]}"}}, true,
          scratch);
  name_twice(a / "backup-duplicate-manifest", "manifest.jsoX", "manifest.json");
  archive(a / "backup-duplicate-database", {{"database.sqlite", db}, {"database.sqlitX", "SQLite format 3"}}, true,
          scratch);
  name_twice(a / "backup-duplicate-database", "database.sqlitX", "database.sqlite");

  // The application's own database with one contact, damaged where SQLite's
  // b-tree checks do not look: full-text indexes, text that is not UTF-8, a
  // row that refers to a missing one, and its header.
  {
    const fs::path book = fs::temp_directory_path() / "parlivo-seed-book.sqlite";
    fs::remove(book);
    {
      auto opened = open_database(book.string(), 1'765'000'000'000);
      if (!opened.ok()) return 1;
      Connection conn = std::move(opened).value();
      conn.exec(
          "INSERT INTO contacts(id,workspace_id,display_name,consent_state,created_at,updated_at) "
          "VALUES('c1','local','Ana','unknown',1,1);"
          "INSERT INTO contact_identifiers(id,contact_id,identifier_type,raw_value,normalized_value,is_primary,"
          "created_at) VALUES('p1','c1','phone','+60123000111','+60123000111',1,1);"
          "PRAGMA journal_mode=DELETE;");
    }
    const std::string good = read_all(book);
    auto edited = [&](const std::string& sql) {
      write_text(book, good);
      {
        Connection conn = Connection::open(book.string());
        conn.exec(sql);
      }
      return read_all(book);
    };
    auto patched = [&](size_t offset, const std::string& bytes) {
      std::string out = good;
      out.replace(offset, bytes.size(), bytes);
      return out;
    };
    const std::pair<const char*, std::string> books[] = {
        {"book-fts-structure", edited("UPDATE search_index_data SET block = X'0102030405' WHERE id = 10")},
        {"book-fts-leaves", edited("DELETE FROM contact_identifier_fragments_data WHERE id > 10")},
        {"book-fts-version", edited("UPDATE search_index_config SET v = 5 WHERE k = 'version'")},
        {"book-invalid-utf8", edited("UPDATE contacts SET display_name = CAST(X'416E61FF' AS TEXT)")},
        {"book-blob-text", edited("UPDATE contact_identifiers SET raw_value = X'2B3630'")},
        {"book-missing-contact", edited("PRAGMA foreign_keys=OFF; UPDATE contact_identifiers SET contact_id='gone'")},
        {"book-schema-format-5", patched(44, std::string("\0\0\0\5", 4))},
        {"book-page-count-1", patched(28, std::string("\0\0\0\1", 4))},
        {"book-format-version-3", patched(18, "\3\3")},
        {"book-cache-size", patched(48, "\x7F\xFF\xFF\xFF")},
    };
    for (const auto& [name, db_bytes] : books) archive(a / name, {{"database.sqlite", db_bytes}}, true, scratch);
    fs::remove(book);
  }

  // Sizes the headers declare against the stream and the manifest, ZIP64
  // sizes over the bound, names that reach one staged file, and names the
  // file system cannot hold.
  const std::string zeros(1u << 20, '\0');
  const uint64_t gib = 1ull << 30;
  crafted(a / "backup-stream-longer-than-headers", db, {{{"resources/zeros.bin", zeros, 1000}, zeros.size()}}, scratch);
  crafted(a / "backup-manifest-claims-20-gib", db, {{{"resources/zeros.bin", zeros, 1000}, 20 * gib}}, scratch);
  crafted(a / "backup-stream-longer-than-both", db, {{{"resources/zeros.bin", zeros, 1000}}}, scratch);
  crafted(a / "backup-zip64-20-gib", db, {{{"resources/zeros.bin", zeros, 20 * gib, true}}}, scratch);
  crafted(a / "backup-two-of-3-gib", db,
          {{{"resources/a.bin", zeros, 3 * gib}}, {{"resources/b.bin", zeros, 3 * gib}}}, scratch);
  crafted(a / "backup-twin-double-slash", db, {{{"resources/x.bin", "one"}}, {{"resources//x.bin", "two"}}},
          scratch);
  crafted(a / "backup-twin-dot", db, {{{"resources/x.bin", "one"}}, {{"resources/./x.bin", "two"}}}, scratch);
  crafted(a / "backup-long-component", db, {{{"resources/" + std::string(256, 'n'), "x"}}}, scratch);
  std::string deep = "resources";
  while (deep.size() < 4200) deep += "/" + std::string(200, 'd');
  crafted(a / "backup-long-path", db, {{{deep + "/x.bin", "x"}}}, scratch);
  crafted(a / "backup-file-and-folder", db, {{{"resources/a", "x"}}, {{"resources/a/b", "y"}}}, scratch);
  // Names of a folder: "." dropped, the entry would be opened at a folder's path.
  crafted(a / "backup-folder-dot", db, {{{"resources/x/.", "x"}}}, scratch);
  crafted(a / "backup-resources-dot", db, {{{"resources/.", "x"}}}, scratch);

  write_text(scratch, "PK\x03\x04" + std::string(300, 'z'));
  (void)backup_crypto::encrypt_archive_keyed(scratch, c / "one-chunk", fuzz_key_source());
  (void)backup_crypto::encrypt_archive_keyed(a / "backup-database-only", c / "sealed-backup", fuzz_key_source());
  write_text(scratch, std::string(1, 'x'));
  (void)backup_crypto::encrypt_archive_keyed(scratch, c / "one-byte", fuzz_key_source());
  write_text(c / "short-header", "XLQENC01" + std::string(20, '\0'));
  // A sealed backup cut inside its first chunk.
  std::string sealed = read_all(c / "sealed-backup");
  write_text(c / "sealed-backup-cut", sealed.substr(0, sealed.size() / 2));
  fs::remove(scratch);
  return 0;
}
