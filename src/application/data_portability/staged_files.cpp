#include "application/data_portability/staged_files.h"

#include "application/data_portability/manifest.h"

namespace fs = std::filesystem;

namespace portability {

bool staged_files_complete(const fs::path& staging_dir, const std::string& manifest_json) {
  auto manifest = parse_manifest(manifest_json);
  if (!manifest) return false;
  std::error_code ec;
  // The staged database was migrated after extraction, so only its presence
  // can be compared; resources are as the archive held them.
  if (!fs::is_regular_file(fs::symlink_status(staging_dir / kDatabaseEntry, ec)) || ec) return false;
  if (fs::file_size(staging_dir / kDatabaseEntry, ec) == 0 || ec) return false;
  for (const auto& f : manifest->files) {
    if (f.path == kDatabaseEntry) continue;
    const fs::path p = staging_dir / f.path;
    if (!fs::is_regular_file(fs::symlink_status(p, ec)) || ec) return false;
    if (fs::file_size(p, ec) != f.byte_size || ec) return false;
  }
  return true;
}

Connection open_existing_database(const fs::path& path) {
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    std::string msg = db ? sqlite3_errmsg(db) : "cannot open the database";
    if (db) sqlite3_close_v2(db);
    throw DbError(rc, msg);
  }
  sqlite3_extended_result_codes(db, 1);
  return Connection(db);
}

}  // namespace portability
