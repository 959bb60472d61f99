#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"

// The manifest of a backup archive: which files it holds, with their SHA-256
// and size, and which schema version the database copy has.
namespace portability {

inline constexpr int64_t kFormatVersion = 1;
inline constexpr const char* kAppName = "Parlivo";
inline constexpr const char* kManifestEntry = "manifest.json";
inline constexpr const char* kDatabaseEntry = "database.sqlite";

struct ManifestFile {
  std::string path;  // the archive entry name
  std::string sha256;
  uint64_t byte_size = 0;
};

struct BackupManifest {
  int64_t format_version = kFormatVersion;
  std::string app = kAppName;
  int64_t created_at = 0;
  int64_t schema_version = 0;
  std::vector<ManifestFile> files;
};

// Two spaces per level, UTF-8 unescaped, no final newline: the archive's copy.
std::string manifest_pretty(const BackupManifest& m);
// No whitespace: the copy kept in the records.
std::string manifest_compact(const BackupManifest& m);
// All five keys and the three of each file are required, a key given twice is
// refused, unknown keys are ignored, and an array of the values in key order
// stands for an object. Nothing when the text is not such a manifest.
std::optional<BackupManifest> parse_manifest(const std::string& text);

}  // namespace portability
