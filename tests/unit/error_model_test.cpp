/*
 * Checks how an AppError becomes the four-field error DTO, what display() prints for a few kinds,
 * and which ErrorKind a SQLite result code gives. Each case is a table row or one line.
 */
#include <gtest/gtest.h>

#include "error/app_error.h"
#include "error/disk_full.h"
#include "infrastructure/database/sqlite.h"

TEST(ErrorModel, DtoCarriesCodeKeyFlagAndOnlySafeDetail) {
  struct Case {
    AppError error;
    const char* code;
    const char* key;
    bool retryable;
    nlohmann::json detail;
  };
  // detailSafe stays null for the busy, full, integrity, corrupt and filesystem kinds, so text
  // such as "EACCES /secret/path" never reaches the DTO. Validation, conflict, internal and queue
  // pass their text through. The disk_full_error row is DatabaseFull yet keeps its built sentence.
  const Case cases[] = {
      {AppError::not_found(), "NOT_FOUND", "errors.notFound", false, nullptr},
      {AppError::validation("phone is required"), "VALIDATION_ERROR", "errors.validation", false, "phone is required"},
      {{ErrorKind::DatabaseBusy, "database is locked"}, "DATABASE_BUSY", "errors.databaseBusy", true, nullptr},
      {{ErrorKind::DatabaseFull, "disk"}, "DATABASE_FULL", "errors.databaseFull", false, nullptr},
      {{ErrorKind::DatabaseFull, "database or disk is full"}, "DATABASE_FULL", "errors.databaseFull", false, nullptr},
      {disk_full_error(DiskPlace::Target, 5), "DATABASE_FULL", "errors.databaseFull", false,
       "the chosen folder's disk is full; this needs 5 bytes free"},
      {AppError::integrity("bad"), "DATABASE_INTEGRITY_FAILED", "errors.databaseIntegrityFailed", false, nullptr},
      {{ErrorKind::DatabaseCorrupt, "x"}, "DATABASE_INTEGRITY_FAILED", "errors.databaseIntegrityFailed", false,
       nullptr},
      {AppError::filesystem("EACCES /secret/path"), "FILESYSTEM_ERROR", "errors.filesystem", true, nullptr},
      {AppError::conflict("tag exists"), "CONFLICT", "errors.conflict", false, "tag exists"},
      {AppError::internal("x"), "INTERNAL_ERROR", "errors.internal", false, "x"},
      {AppError::queue("q"), "QUEUE_ERROR", "errors.queue", true, "q"},
  };
  for (const Case& c : cases) {
    nlohmann::json dto = to_error_dto(c.error);
    EXPECT_EQ(dto["code"], c.code);
    EXPECT_EQ(dto["messageKey"], c.key);
    EXPECT_EQ(dto["retryable"], c.retryable);
    ASSERT_TRUE(dto.contains("detailSafe"));
    EXPECT_EQ(dto["detailSafe"], c.detail) << c.code;
    // Exactly the four keys code, messageKey, retryable and detailSafe, so any extra field fails
    // every row.
    EXPECT_EQ(dto.size(), 4u);
  }
}

// The database kind drops its message here too: "no such table: x" does not reach the display
// text.
TEST(ErrorModel, DisplayAppendsDetailOnlyWhereTheKindCarriesOne) {
  EXPECT_EQ(AppError::validation("phone is required").display(), "validation failed: phone is required");
  EXPECT_EQ(AppError::integrity("bad header").display(), "database integrity check failed: bad header");
  EXPECT_EQ(AppError::not_found().display(), "record not found");
  EXPECT_EQ(AppError::database("no such table: x").display(), "database operation failed");
}

// Extended codes are first reduced to their primary code, the low byte. SQLITE_LOCKED_SHAREDCACHE
// therefore counts as SQLITE_LOCKED and maps to busy, and a CHECK constraint failure falls to the
// generic Database kind.
TEST(ErrorModel, SqliteCodesMapByPrimaryCode) {
  EXPECT_EQ(sqlite_error(SQLITE_BUSY, "").kind, ErrorKind::DatabaseBusy);
  EXPECT_EQ(sqlite_error(SQLITE_LOCKED_SHAREDCACHE, "").kind, ErrorKind::DatabaseBusy);
  EXPECT_EQ(sqlite_error(SQLITE_FULL, "").kind, ErrorKind::DatabaseFull);
  EXPECT_EQ(sqlite_error(SQLITE_CORRUPT, "").kind, ErrorKind::DatabaseCorrupt);
  EXPECT_EQ(sqlite_error(SQLITE_NOTADB, "").kind, ErrorKind::DatabaseCorrupt);
  EXPECT_EQ(sqlite_error(SQLITE_CONSTRAINT_CHECK, "").kind, ErrorKind::Database);
}
