#include "infrastructure/database/pinned_snapshot.h"

#include <algorithm>
#include <cerrno>

#include "infrastructure/database/checkpoint_threshold.h"
#include "infrastructure/database/database.h"
#include "infrastructure/database/foreign_database.h"

namespace {

// How long the checkpoint may wait for a reader that still holds frames of the
// log in an older view (a list query): every save waits with it. A reader that
// takes longer costs the backup a copy instead.
constexpr int kReaderWaitMs = 200;

// Copies the writer's whole log into the database file; true when nothing of
// it is left to copy.
bool checkpoint_whole_log(Connection& writer) {
  int log = -1, copied = -1;
  int rc = sqlite3_wal_checkpoint_v2(writer.raw(), "main", SQLITE_CHECKPOINT_PASSIVE, &log, &copied);
  if (rc == SQLITE_OK && log >= 0 && log == copied) return true;
  if (rc != SQLITE_OK && rc != SQLITE_BUSY) return false;
  const int usual = static_cast<int>(writer.scalar("PRAGMA main.busy_timeout"));
  sqlite3_busy_timeout(writer.raw(), kReaderWaitMs);
  rc = sqlite3_wal_checkpoint_v2(writer.raw(), "main", SQLITE_CHECKPOINT_FULL, &log, &copied);
  sqlite3_busy_timeout(writer.raw(), usual);
  // A busy answer can still have copied everything: only the frames count.
  return (rc == SQLITE_OK || rc == SQLITE_BUSY) && log >= 0 && log == copied;
}

}  // namespace

Result<PinnedSnapshot> PinnedSnapshot::open(const std::string& path) {
  try {
    // Read-write at the file level, as WAL readers update the shared index,
    // but refusing every change; a small cache, as the file is read past it.
    Connection c = Connection::open(path, SQLITE_OPEN_READWRITE);
    c.exec("PRAGMA main.busy_timeout = 5000");
    c.exec("PRAGMA query_only = 1");
    // Set, not left to the size the file's header suggests (a restored
    // file's header may suggest any size).
    c.exec("PRAGMA main.cache_size = -" + std::to_string(kCheckCacheKib));
    return PinnedSnapshot(std::move(c), path);
  } catch (const DbError& e) {
    return to_app_error(e);
  }
}

PinnedSnapshot::PinnedSnapshot(PinnedSnapshot&& o) noexcept
    : reader_(std::move(o.reader_)),
      path_(std::move(o.path_)),
      file_(o.file_),
      file_bytes_(o.file_bytes_),
      file_alone_(o.file_alone_),
      pinned_(o.pinned_) {
  o.pinned_ = false;
  o.file_ = nullptr;
}

PinnedSnapshot::~PinnedSnapshot() { unpin(); }

void PinnedSnapshot::unpin() {
  if (!pinned_) return;
  pinned_ = false;
  // Ending the read lets the next checkpoint copy the log kept meanwhile.
  if (sqlite3_get_autocommit(reader_.raw()) == 0) sqlite3_exec(reader_.raw(), "ROLLBACK", nullptr, nullptr, nullptr);
  unpin_database_file(path_);
}

Result<void> PinnedSnapshot::pin(Connection& writer) {
  return guarded(reader_, [&](Connection& reader) -> Result<void> {
    if (sqlite3_get_autocommit(writer.raw()) == 0) return AppError::database("the writer is inside a transaction");
    if (writer.scalar_text("PRAGMA main.journal_mode").value_or("") != "wal")
      return AppError::database("the database has no write-ahead log to pin a snapshot in");
    const bool whole_log = checkpoint_whole_log(writer);
    // The read begins (BEGIN alone defers it) before any later commit: with
    // every frame of the log in the file, SQLite reads the file alone for it.
    reader.exec("BEGIN");
    pinned_ = true;
    pin_database_file(path_);
    (void)reader.scalar("SELECT count(*) FROM sqlite_schema");
    const int64_t bytes = reader.scalar("PRAGMA main.page_count") * reader.scalar("PRAGMA main.page_size");
    sqlite3_file* file = nullptr;
    sqlite3_int64 size = -1;
    if (whole_log && sqlite3_file_control(reader.raw(), "main", SQLITE_FCNTL_FILE_POINTER, &file) == SQLITE_OK &&
        file && file->pMethods && file->pMethods->xFileSize(file, &size) == SQLITE_OK && size == bytes) {
      file_ = file;
      file_bytes_ = static_cast<uint64_t>(bytes);
      file_alone_ = true;
    }
    return {};
  });
}

ssize_t PinnedSnapshot::read_file(unsigned char* out, size_t n, uint64_t offset) const {
  if (!file_alone_ || !file_) {
    errno = EINVAL;
    return -1;
  }
  if (offset >= file_bytes_) return 0;
  n = static_cast<size_t>(std::min<uint64_t>(n, file_bytes_ - offset));
  // In pieces of 64 KiB: SQLite's own reads are pages, and the unix VFS
  // expects no single read above 128 KiB.
  for (size_t done = 0; done < n;) {
    const int piece = static_cast<int>(std::min<size_t>(n - done, 65'536));
    if (file_->pMethods->xRead(file_, out + done, piece, static_cast<sqlite3_int64>(offset + done)) != SQLITE_OK) {
      errno = EIO;
      return -1;
    }
    done += static_cast<size_t>(piece);
  }
  return static_cast<ssize_t>(n);
}
