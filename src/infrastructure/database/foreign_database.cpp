#include "infrastructure/database/foreign_database.h"

#include <sqlite3.h>

Connection open_foreign_database(const std::string& path, int flags, int64_t cache_kib) {
  Connection c = Connection::open(path, flags);
  // Other connections may be at work on the file (the checks run side by
  // side): reading its schema waits for them as every later statement does.
  sqlite3_busy_timeout(c.raw(), 5000);
  c.exec("PRAGMA main.cache_size = -" + std::to_string(cache_kib));
  return c;
}
