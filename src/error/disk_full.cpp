/*
 * Builds DATABASE_FULL errors whose detail names the folder and the number of free bytes the work
 * needs, and recognises such errors again by that same wording.
 */
#include "error/disk_full.h"

#include <string>

namespace {
constexpr const char* kMiddle = "'s disk is full; this needs ";
constexpr const char* kEnd = " bytes free";

const char* place_words(DiskPlace where) {
  switch (where) {
    case DiskPlace::DataFolder: return "the data folder";
    case DiskPlace::CacheFolder: return "the cache folder";
    case DiskPlace::Target: return "the chosen folder";
    case DiskPlace::SyncFolder: return "the contact-sync folder";
  }
  // Reached only for a value outside the four enumerators, which falls back to the data-folder
  // wording.
  return "the data folder";
}
}  // namespace

AppError disk_full_error(DiskPlace where, uint64_t needed_bytes) {
  return {ErrorKind::DatabaseFull, std::string(place_words(where)) + kMiddle + std::to_string(needed_bytes) + kEnd};
}

bool names_full_disk(const AppError& e) {
  // Every place phrase begins with "the ", so that prefix together with kMiddle separates these
  // details from other DATABASE_FULL details.
  return e.kind == ErrorKind::DatabaseFull && e.detail.rfind("the ", 0) == 0 &&
         e.detail.find(kMiddle) != std::string::npos;
}
