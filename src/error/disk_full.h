#pragma once
// A full disk said with where it is and how much free space the work needs:
// "the data folder's disk is full; this needs 4096000 bytes free". Unlike
// SQLite's own "database or disk is full", this detail of a DATABASE_FULL
// error reaches the interface, which words it in the user's language.
#include <cstdint>

#include "error/app_error.h"

// The folders whose disk can fill up under the application's writes.
enum class DiskPlace {
  DataFolder,   // the database and its resources
  CacheFolder,  // working copies of backups
  Target,       // the folder of a file the user chose (a backup, an export)
  SyncFolder,   // the contact-sync folder shared with the sibling applications
};

AppError disk_full_error(DiskPlace where, uint64_t needed_bytes);
// Whether `e` is such an error, rather than a full disk not yet placed.
bool names_full_disk(const AppError& e);
