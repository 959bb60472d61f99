#include "infrastructure/database/checked_file.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include "infrastructure/database/database.h"

namespace {

long long nanoseconds(const timespec& t) { return static_cast<long long>(t.tv_sec) * 1'000'000'000LL + t.tv_nsec; }

}  // namespace

std::optional<FileStamp> database_file_stamp(const std::string& path) {
  struct stat wal {};
  if (::stat((path + "-wal").c_str(), &wal) == 0 && wal.st_size != 0) return std::nullopt;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return FileStamp{static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino),
                   static_cast<long long>(st.st_size), nanoseconds(st.st_mtim), nanoseconds(st.st_ctim)};
}

Result<CheckedDatabaseFile> check_database_file(const std::string& path, int64_t now_ms, bool full_text) {
  CheckedDatabaseFile out;
  std::optional<FileStamp> before;
  {
    Connection conn = PV_TRY(open_prepared_database(path, now_ms));
    // Every write the opening makes comes before the check: the statistics,
    // then the log copied into the file and emptied, so that the check reads
    // the file alone, as it will be left.
    PV_TRY_VOID(optimize_database(conn));
    const bool logged_in_full = PV_TRY(guarded(conn, [](Connection& c) {
      auto st = c.prepare("PRAGMA main.wal_checkpoint(TRUNCATE)");
      return st.step() && st.i64(0) == 0 && st.i64(1) == st.i64(2);
    }));
    if (logged_in_full) before = database_file_stamp(path);
    out.health = PV_TRY(health_check(conn, full_text));
    if (out.health.status != "healthy") return AppError::integrity(kIntegrityFailedDetail);
  }
  // Closing the last connection removes the empty log; it writes nothing
  // into the file, which the unchanged stamp shows.
  if (before && database_file_stamp(path) == before) out.stamp = before;
  return out;
}

bool still_as_checked(const std::string& path, const CheckedDatabaseFile& checked) {
  return checked.stamp && database_file_stamp(path) == checked.stamp;
}
