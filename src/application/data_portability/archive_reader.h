#pragma once
#include <filesystem>
#include <functional>

#include "application/data_portability/manifest.h"
#include "common/result.h"

namespace portability {

inline constexpr size_t kMaxArchiveEntries = 10'000;
inline constexpr uint64_t kMaxManifestBytes = 4'194'304;  // 4 MiB, inclusive

struct ExtractedArchive {
  BackupManifest manifest;
  std::filesystem::path database;  // the staged database.sqlite
};

// Called, on the thread that extracted it, as soon as the staged database is
// written and matches the manifest, while later entries may still be coming:
// its own checks can start that early. A failure of the extraction is still
// reported afterwards.
using StagedDatabaseReady = std::function<void(const std::filesystem::path& database)>;

// The bytes an unprivileged writer may still put on the file system of `dir`.
Result<uint64_t> staging_free_space(const std::filesystem::path& dir);
using FreeSpace = std::function<Result<uint64_t>(const std::filesystem::path& dir)>;

// Checks a plain backup ZIP against its manifest and writes the listed entries
// below staging_dir, each verified by size and SHA-256. Entries are extracted
// on several threads; the error reported is the one the first failing entry in
// archive order gives, as if they had been taken one after the other. Files
// written before a failure stay; the caller removes the staging directory.
// Nothing is written when the entries' declared sizes, a tenth more and a
// fixed margin do not fit in `free_space` of the staging directory.
Result<ExtractedArchive> extract_and_validate(const std::filesystem::path& archive,
                                              const std::filesystem::path& staging_dir,
                                              const StagedDatabaseReady& on_database = {},
                                              const FreeSpace& free_space = staging_free_space);

}  // namespace portability
