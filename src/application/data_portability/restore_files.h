#pragma once
#include <filesystem>
#include <vector>

#include "application/data_portability/portability_paths.h"

namespace portability {

// The files a restore exchanges, all beside the live database file.
struct RestoreFiles {
  std::filesystem::path data_dir, old_db, live_resources, old_resources, backups;
};

// Whether anything, a link included, stands at `p`.
inline bool exists_no_follow(const std::filesystem::path& p) {
  std::error_code ec;
  return std::filesystem::symlink_status(p, ec).type() != std::filesystem::file_type::not_found && !ec;
}

inline RestoreFiles restore_files(const std::filesystem::path& live_db) {
  RestoreFiles f;
  f.data_dir = live_db.has_parent_path() ? live_db.parent_path() : std::filesystem::path(".");
  f.old_db = with_extension(live_db, "db.restore-old");
  f.live_resources = f.data_dir / "resources";
  f.old_resources = f.data_dir / "resources.restore-old";
  f.backups = f.data_dir / "backups";
  return f;
}

// Start-up, before the database is opened: puts back the previous database
// and resources when a restore was stopped inside its exchange, or removes
// the old copies when it had finished.
Result<void> recover_interrupted_exchange(const std::filesystem::path& live_db);
// Removes each temporary file and the ZIP library's "<name>.XXXXXX" files beside it.
void remove_temporaries(const std::vector<std::filesystem::path>& temps);

}  // namespace portability
