/*
 * Maps each error kind to its wire code, message key, retry flag, detail visibility and English
 * text through one table, then builds the interface's error object from those values. code,
 * message_key, retryable, shows_detail and display all read the same table row. A full-disk error
 * built by disk_full_error overrides both the visibility and the display text.
 */
#include "error/app_error.h"

#include "error/disk_full.h"

namespace {
struct KindInfo {
  const char* code;
  const char* key;
  bool retryable;
  bool shows_detail;
  const char* text;
};

const KindInfo& info(ErrorKind k) {
  static const KindInfo table[] = {
      {"VALIDATION_ERROR", "errors.validation", false, true, "validation failed: "},
      {"NOT_FOUND", "errors.notFound", false, false, "record not found"},
      {"CONFLICT", "errors.conflict", false, true, "operation conflicts with current state: "},
      {"DATABASE_ERROR", "errors.database", true, false, "database operation failed"},
      {"DATABASE_BUSY", "errors.databaseBusy", true, false, "database is busy or locked"},
      {"DATABASE_FULL", "errors.databaseFull", false, false, "database storage is full"},
      {"DATABASE_INTEGRITY_FAILED", "errors.databaseIntegrityFailed", false, false,
       "database is corrupt or is not a database"},
      {"DATABASE_INTEGRITY_FAILED", "errors.databaseIntegrityFailed", false, false,
       "database integrity check failed: "},
      {"FILESYSTEM_ERROR", "errors.filesystem", true, false, "filesystem operation failed"},
      {"TRANSPORT_UNAVAILABLE", "errors.transportUnavailable", true, true,
       "messaging transport is unavailable: "},
      {"AUTHENTICATION_REQUIRED", "errors.authenticationRequired", true, true,
       "messaging authentication state requires attention: "},
      {"NETWORK_ERROR", "errors.network", true, true, "network operation failed: "},
      {"RATE_LIMITED", "errors.rateLimited", true, true, "transport rate limit reached: "},
      {"MIGRATION_FAILED", "errors.migrationFailed", false, true, "migration failed: "},
      {"QUEUE_ERROR", "errors.queue", true, true, "queue operation failed: "},
      {"IMPORT_ERROR", "errors.import", false, true, "import operation failed: "},
      {"BACKUP_ERROR", "errors.backup", false, true, "backup or restore operation failed: "},
      {"INTERNAL_ERROR", "errors.internal", false, true, "internal state is unavailable: "},
  };
  // The table is indexed by the enum's ordinal, so each kind needs a row at its own position in
  // ErrorKind order. DatabaseCorrupt and DatabaseIntegrity share a code and key but have different
  // texts.
  return table[static_cast<int>(k)];
}
}  // namespace

const char* AppError::code() const { return info(kind).code; }
const char* AppError::message_key() const { return info(kind).key; }
// For example, Database is retryable unless permanent is set, and Validation is never retryable.
bool AppError::retryable() const { return info(kind).retryable && !permanent; }
// A full disk placed by disk_full_error shows where it is and what the work needs.
bool AppError::shows_detail() const { return info(kind).shows_detail || names_full_disk(*this); }

std::string AppError::display() const {
  // The plain DATABASE_FULL text has no trailing ": ", so this branch supplies one, giving for
  // example "database storage is full: the data folder's disk is full; this needs 4096000 bytes
  // free".
  if (names_full_disk(*this)) return std::string(info(kind).text) + ": " + detail;
  std::string text = info(kind).text;
  // Kinds whose display text ends with ": " carry their detail after it.
  if (text.size() >= 2 && text.compare(text.size() - 2, 2, ": ") == 0) text += detail;
  return text;
}

nlohmann::json to_error_dto(const AppError& e) {
  nlohmann::json dto = nlohmann::json::object();
  dto["code"] = e.code();
  // A hidden detail becomes JSON null rather than being left out, so detailSafe is always present.
  dto["detailSafe"] = e.shows_detail() ? nlohmann::json(e.detail) : nlohmann::json(nullptr);
  dto["messageKey"] = e.message_key();
  dto["retryable"] = e.retryable();
  return dto;
}
