#include "application/data_portability/staged_files.h"

#include "application/data_portability/manifest.h"
#include "infrastructure/database/foreign_database.h"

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
  return open_foreign_database(path.string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX);
}

}  // namespace portability
