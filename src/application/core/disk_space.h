#pragma once
// One way of saying that a disk is full, for every service and edge: which
// folder's disk it is and how much free space the work needs, instead of
// SQLite's "database or disk is full" or the system's "No space left on
// device" (texts the interface never shows).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

#include "application/core/app_state.h"
#include "error/disk_full.h"

namespace disk_space {

// Free bytes for an ordinary writer on the file system of `path`, or of its
// nearest existing parent when it does not exist yet; none when unknown.
std::optional<uint64_t> free_bytes(const std::filesystem::path& path);

// Bytes of a file, or of every file under a folder; 0 when missing.
uint64_t size_of(const std::filesystem::path& path);

// Whether an operating-system error means that no space is left (a full
// disk or a spent quota).
bool is_no_space(const std::error_code& ec);
// Whether an error value reports a full disk: SQLite's SQLITE_FULL, or a
// file, archive or sync failure whose text is the system's no-space error.
bool is_no_space(const AppError& e);

// Room a database write may need: the write-ahead log grows by up to a
// checkpoint's worth of pages (1000 of 4 KiB) before it is copied back.
constexpr uint64_t kDatabaseWriteBytes = 1000ull * 4096;

// A full-disk error said as the full disk at `where` needing `needed_bytes`;
// any other error, and one that names its disk already, comes back as it is.
AppError place(AppError e, DiskPlace where, uint64_t needed_bytes);

// A folder the failing work wrote to.
struct Folder {
  DiskPlace place;
  std::filesystem::path path;
};
// For a full disk the failing code could not place itself: of the folders it
// wrote to, the one with the least free space when that is short of
// `needed_bytes` (the full one has next to none), else the first. Anything
// else comes back as it is.
AppError place_among(AppError e, const std::vector<Folder>& folders, uint64_t needed_bytes);
// The same among the data folder (first: the database lives there) and the cache.
AppError place_in_app_folders(AppError e, const AppPaths& paths, uint64_t needed_bytes = kDatabaseWriteBytes);

}  // namespace disk_space
