#pragma once
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "common/clock.h"
#include "common/result.h"
#include "infrastructure/database/database.h"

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
// phrase is given) and completes its backup record. The archived database is
// the one committed when the backup checkpointed it.
//
// The connection lock is taken to checkpoint the database and pin a view of
// it, and for the backup's short reads and its record: saves go on while the
// database is read and the archive written. Given `keep_lock`, the lock taken
// for the checkpoint is moved into it and held from then on (and through the
// caller's next steps): a restore's safety backup, whose book is replaced
// next, so that no write lands in neither.
// Working files go to a private folder under scratch_root; at the destination
// only temp_archive_path(output_path) is written, then renamed into place.
Result<void> create_backup(Database& db, const std::filesystem::path& output_path, const std::string& backup_type,
                           const std::string& record_id, const std::optional<std::string>& passphrase,
                           const Clock& clock, const std::filesystem::path& scratch_root,
                           std::unique_lock<std::mutex>* keep_lock = nullptr);

// For tests: called on the backup's thread before each read of the database
// file (or between steps of its copy), with how far it got (a test holds
// the backup mid-read, lock released).
void set_database_read_hook_for_testing(std::function<void(uint64_t offset)> hook);

// The name an archive has at its destination until it is complete.
std::filesystem::path temp_archive_path(const std::filesystem::path& output_path);

}  // namespace portability
