#pragma once
#include <filesystem>
#include <optional>
#include <string>

#include "common/clock.h"
#include "common/result.h"
#include "infrastructure/database/sqlite.h"

namespace portability {

// The file path of the connection's main database; an in-memory or temporary
// database has none and is refused.
Result<std::string> database_path(Connection& c);
// The highest applied migration: the one figure of the health check that the
// backup uses. Reading it alone keeps a full quick_check of a large database
// out of the time the connection lock is held.
Result<int64_t> schema_version(Connection& c);

// Writes a backup of the live database and its resources directory to
// output_path (a ZIP archive, sealed into the encrypted container when a pass
// phrase is given) and completes its backup record. The caller holds the
// connection lock for the whole call, so no write can interleave with the copy.
// Working files go to a private folder under scratch_root; at the destination
// only temp_archive_path(output_path) is written, then renamed into place.
Result<void> create_backup(Connection& live, const std::filesystem::path& output_path, const std::string& backup_type,
                           const std::string& record_id, const std::optional<std::string>& passphrase,
                           const Clock& clock, const std::filesystem::path& scratch_root);

// The name an archive has at its destination until it is complete.
std::filesystem::path temp_archive_path(const std::filesystem::path& output_path);

}  // namespace portability
