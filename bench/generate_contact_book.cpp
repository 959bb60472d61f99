// Writes the contact-list fixture into a new database file:
//   generate_contact_book <path> <count>
// The file is opened (migrated and seeded) as the application opens it, then
// filled in one transaction. No statistics are kept: the ones the open took of
// the empty file are dropped, so the file is like one the application wrote
// before it kept any, and the next open analyses it as it would a user's file.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "infrastructure/database/open_database.h"
#include "support/contact_book.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <path> <count>\n", argv[0]);
    return 2;
  }
  std::string path = argv[1];
  char* end = nullptr;
  long long count = std::strtoll(argv[2], &end, 10);
  if (!end || *end || count < 0) {
    std::fprintf(stderr, "count must be a whole number\n");
    return 2;
  }
  if (std::filesystem::exists(path)) {
    std::fprintf(stderr, "%s exists; give a new path\n", path.c_str());
    return 1;
  }
  auto t0 = std::chrono::steady_clock::now();
  auto conn = open_database(path, 1'700'000'000'000);
  if (!conn.ok()) {
    std::fprintf(stderr, "%s\n", conn.error().display().c_str());
    return 1;
  }
  try {
    // One transaction over the whole book: a page cache large enough to hold its
    // indexes keeps SQLite from spilling and re-reading pages mid-transaction.
    conn->exec("PRAGMA cache_size = -2097152");
    generate_contact_book(conn.value(), count, 1'700'000'000'000);
    conn->exec("DROP TABLE IF EXISTS sqlite_stat1");
    conn->exec("DROP TABLE IF EXISTS sqlite_stat4");
    conn->exec("PRAGMA wal_checkpoint(TRUNCATE)");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::printf("%lld contacts written to %s in %.1f s\n", count, path.c_str(), s);
  return 0;
}
