#pragma once
// A consistent view of the live database for a reader that takes seconds (a
// backup), taken without keeping the writer waiting for those seconds.
//
// A connection of its own opens a read transaction right after the writer
// copied its whole write-ahead log into the database file. That reader then
// reads the file alone (it ignores the log), and while it does, SQLite copies
// no later log frame into the file: the file stays exactly as checkpointed
// while new commits go to the log. The writer's mutex is needed only for the
// checkpoint and the begin of the read, so that no commit of this process
// comes between them.
//
// The log meanwhile keeps every commit made while the snapshot lives (its
// frames are reused from the start, the file does not grow past them); the
// first checkpoint after the snapshot ends copies them back. Checkpoints that
// would wait for readers skip the wait while a file is pinned (see
// checkpoint_threshold.h): they could not copy anything anyway.
#include <sys/types.h>

#include <cstdint>
#include <string>

#include "common/result.h"
#include "infrastructure/database/sqlite.h"

class PinnedSnapshot {
 public:
  // Opens the reader connection to `path` (no lock needed).
  static Result<PinnedSnapshot> open(const std::string& path);

  PinnedSnapshot(PinnedSnapshot&& o) noexcept;
  PinnedSnapshot& operator=(PinnedSnapshot&&) = delete;
  PinnedSnapshot(const PinnedSnapshot&) = delete;
  ~PinnedSnapshot();

  // Checkpoints `writer` and begins the read. The caller holds the writer's
  // mutex for this call and releases it right after. Fails when the database
  // is not a write-ahead-log file that other connections share (the caller
  // then copies the database under the mutex instead).
  Result<void> pin(Connection& writer);

  // The snapshot's connection, inside its read transaction: everything read
  // through it (the copy, the schema version) is the checkpointed state.
  Connection& connection() { return reader_; }

  // True when the database file alone holds the snapshot and keeps it while
  // the snapshot lives, so that the file can be read as it lies. False when
  // a reader's older view kept the checkpoint from copying the whole log:
  // then the snapshot is read through SQL (a copy with SQLite's backup).
  bool file_holds_snapshot() const { return file_alone_; }
  uint64_t file_bytes() const { return file_bytes_; }
  // Reads the database file through the reader's own SQLite file handle
  // (never a descriptor of the process's own: closing one would drop
  // SQLite's locks on the file): up to `n` bytes at `offset`, how many were
  // read (0 at the end), or -1 with errno set.
  ssize_t read_file(unsigned char* out, size_t n, uint64_t offset) const;

 private:
  PinnedSnapshot(Connection reader, std::string path) : reader_(std::move(reader)), path_(std::move(path)) {}
  void unpin();

  Connection reader_;
  std::string path_;
  sqlite3_file* file_ = nullptr;
  uint64_t file_bytes_ = 0;
  bool file_alone_ = false;
  bool pinned_ = false;
};
