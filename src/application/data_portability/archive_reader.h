#pragma once
#include <filesystem>

#include "application/data_portability/manifest.h"
#include "common/result.h"

namespace portability {

inline constexpr size_t kMaxArchiveEntries = 10'000;
inline constexpr uint64_t kMaxManifestBytes = 4'194'304;  // 4 MiB, inclusive

struct ExtractedArchive {
  BackupManifest manifest;
  std::filesystem::path database;  // the staged database.sqlite
};

// Checks a plain backup ZIP against its manifest and writes the listed entries
// below staging_dir, each verified by size and SHA-256. Files written before a
// failure stay; the caller removes the staging directory.
Result<ExtractedArchive> extract_and_validate(const std::filesystem::path& archive,
                                              const std::filesystem::path& staging_dir);

}  // namespace portability
