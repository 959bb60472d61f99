#pragma once
#include <cstdint>
#include <string>

#include "infrastructure/database/sqlite.h"

// SQLite's own default page cache (2 MiB): for connections that read a file
// once through (the checks).
inline constexpr int64_t kCheckCacheKib = 2000;
// The live connections' page cache.
inline constexpr int64_t kLiveCacheKib = 65536;

// Opens a database file that is not the live database as its connections
// open it: a staged restore, a file a check reads on a connection of its own,
// an export's reader. Its page cache is set here, never left to the size the
// file's header suggests: a crafted header suggests 2^31-1 pages, and a check
// that reads every page would then keep every page in memory. Setting the
// size reads the file's schema, so a file SQLite cannot read fails here. It
// waits up to 5 s for other connections' locks.
Connection open_foreign_database(const std::string& path, int flags, int64_t cache_kib = kCheckCacheKib);
