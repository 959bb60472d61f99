#pragma once
#include <filesystem>
#include <string>

#include "infrastructure/database/sqlite.h"

namespace portability {

// True when a staging directory still holds what its preflight left there:
// the staged database and every resource the manifest lists, at its size.
// A restore never exchanges the data without them.
bool staged_files_complete(const std::filesystem::path& staging_dir, const std::string& manifest_json);

// Opens an existing database file; never creates one (a missing file fails).
// Its page cache is SQLite's default size, whatever the file's header says.
Connection open_existing_database(const std::filesystem::path& path);

}  // namespace portability
