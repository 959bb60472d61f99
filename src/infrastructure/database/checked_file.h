#pragma once
#include <optional>
#include <string>

#include "common/result.h"
#include "infrastructure/database/open_database.h"

// What the file system says about a file's contents: a write to the file
// changes its modification and change times, a replacement its inode. Taken
// only while no write-ahead log holds data for it, so that the file alone is
// the database.
struct FileStamp {
  unsigned long long device = 0, inode = 0;
  long long size = 0, modified_ns = 0, changed_ns = 0;
  bool operator==(const FileStamp&) const = default;
};
// The file's stamp, or nothing when it cannot be read or a non-empty
// write-ahead log lies beside it.
std::optional<FileStamp> database_file_stamp(const std::string& path);

// A database file brought to the state the application's opening leaves it
// in (migrated, seeded, statistics kept), then checked and closed. `stamp` is
// set only when nothing wrote the file from before the check to after the
// close: while the file still has that stamp, the check holds for it.
struct CheckedDatabaseFile {
  DatabaseHealth health;
  std::optional<FileStamp> stamp;
};
// Fails as the application's opening does on a file that is not healthy.
// `full_text` as for health_check: a restore's staged file had its full-text
// indexes checked by its preflight.
Result<CheckedDatabaseFile> check_database_file(const std::string& path, int64_t now_ms, bool full_text = true);
// True when `path` is still the file that `checked` describes.
bool still_as_checked(const std::string& path, const CheckedDatabaseFile& checked);
