#include "infrastructure/database/foreign_database.h"

Connection open_foreign_database(const std::string& path, int flags, int64_t cache_kib) {
  Connection c = Connection::open(path, flags);
  c.exec("PRAGMA main.cache_size = -" + std::to_string(cache_kib));
  return c;
}
