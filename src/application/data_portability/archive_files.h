#pragma once
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "application/data_portability/manifest.h"
#include "common/result.h"

struct evp_md_ctx_st;

// The file-level pieces the archive writer and the restore preflight share.
namespace portability {

inline constexpr size_t kMaxResourceFiles = 10'000;
inline constexpr uint64_t kMaxArchiveBytes = 4'294'967'296ull;  // 4 GiB, inclusive

// A running SHA-256 (the CPU's SHA instructions where it has them: the
// hashes of a backup read every byte of it twice).
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  void update(const void* data, size_t n);
  // The digest as 64 lower-case hex digits; the hash is finished.
  std::string hex();

 private:
  ::evp_md_ctx_st* ctx_;
};

// SHA-256 of the file's contents, 64 lower-case hex digits.
// `stop`, when given and set, ends the reading early with an error.
Result<std::string> file_sha256(const std::filesystem::path& path, const std::atomic<bool>* stop = nullptr);
// The same for a file already open, read from its current position; closes it.
Result<std::string> file_sha256(std::FILE* opened, const std::atomic<bool>* stop = nullptr);
// The file listed under `entry_name`: its hash, then its size.
Result<ManifestFile> manifest_file(const std::filesystem::path& path, const std::string& entry_name);
// manifest_file of each (path, entry name), hashed on several cores; the
// results in the order given.
std::vector<Result<ManifestFile>> manifest_files(
    const std::vector<std::pair<std::filesystem::path, std::string>>& items);
// The regular files below root (symbolic links and special files skipped), the
// root's own first, then depth first; more than 10,000 is refused.
Result<std::vector<std::filesystem::path>> bounded_files(const std::filesystem::path& root);
// True for "database.sqlite" and for relative names below "resources/" made
// only of ordinary components (no "..", no leading ".", no root) that name a
// file (no trailing "/" or "/.").
bool safe_archive_name(const std::string& name);

}  // namespace portability
