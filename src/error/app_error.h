#pragma once
#include <nlohmann/json.hpp>
#include <string>

// The closed set of failures every service can report.
enum class ErrorKind {
  Validation,
  NotFound,
  Conflict,
  Database,
  DatabaseBusy,
  DatabaseFull,
  DatabaseCorrupt,
  DatabaseIntegrity,
  Filesystem,
  TransportUnavailable,
  AuthenticationRequired,
  Network,
  RateLimited,
  Migration,
  Queue,
  Import,
  Backup,
  Internal,
};

struct AppError {
  ErrorKind kind = ErrorKind::Internal;
  // For the kinds that show a detail this is the detail; for the database and
  // file-system kinds it is the underlying error text, never shown.
  std::string detail;
  // Set for a failure that the same call can never get past, such as a
  // constraint violation: the kind's retryable flag is then cleared.
  bool permanent = false;

  static AppError validation(std::string d) { return {ErrorKind::Validation, std::move(d)}; }
  static AppError not_found() { return {ErrorKind::NotFound, {}}; }
  static AppError conflict(std::string d) { return {ErrorKind::Conflict, std::move(d)}; }
  static AppError database(std::string d) { return {ErrorKind::Database, std::move(d)}; }
  static AppError filesystem(std::string d) { return {ErrorKind::Filesystem, std::move(d)}; }
  static AppError integrity(std::string d) { return {ErrorKind::DatabaseIntegrity, std::move(d)}; }
  static AppError migration(std::string d) { return {ErrorKind::Migration, std::move(d)}; }
  static AppError queue(std::string d) { return {ErrorKind::Queue, std::move(d)}; }
  static AppError import(std::string d) { return {ErrorKind::Import, std::move(d)}; }
  static AppError backup(std::string d) { return {ErrorKind::Backup, std::move(d)}; }
  static AppError internal(std::string d) { return {ErrorKind::Internal, std::move(d)}; }
  static AppError network(std::string d) { return {ErrorKind::Network, std::move(d)}; }
  static AppError rate_limited(std::string d) { return {ErrorKind::RateLimited, std::move(d)}; }
  static AppError auth_required(std::string d) { return {ErrorKind::AuthenticationRequired, std::move(d)}; }
  static AppError transport_unavailable(std::string d) {
    return {ErrorKind::TransportUnavailable, std::move(d)};
  }

  const char* code() const;
  const char* message_key() const;
  bool retryable() const;
  bool shows_detail() const;
  // The English display text, used where an error must become plain text.
  std::string display() const;
};

// The error object handed to the interface: {code, detailSafe, messageKey, retryable}.
nlohmann::json to_error_dto(const AppError& e);

// Thrown inside a service's database operation to abort it with an error value;
// the database wrapper turns it back into a returned AppError at the boundary.
struct AppFailure {
  AppError error;
};
[[noreturn]] inline void fail(AppError e) { throw AppFailure{std::move(e)}; }
