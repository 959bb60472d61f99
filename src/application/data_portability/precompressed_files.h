#pragma once
// Resource files hashed and compressed ahead of the archive write, while the
// database is being copied: each is read once, its SHA-256, CRC-32 and
// Deflate stream (the archive's level, one ordinary stream per file, as a ZIP
// writer makes it, by libdeflate) taken from the same bytes. The compressed streams wait in
// a file without a name in the backup's staging directory, so nothing of them
// outlives the backup, and the archive write only copies them.
#include <zip.h>

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "application/data_portability/block_deflate.h"
#include "application/data_portability/manifest.h"
#include "common/result.h"

namespace portability {

class Precompressor {
 public:
  // Files larger than this are only hashed here: the archive write compresses
  // them block by block on all cores instead.
  static constexpr uint64_t kMaxFileBytes = 8ull << 20;

  Precompressor() = default;
  ~Precompressor();
  Precompressor(const Precompressor&) = delete;
  Precompressor& operator=(const Precompressor&) = delete;

  // Starts on `threads` threads; (path, entry name) pairs as the manifest
  // lists them; `level` is the archive's Deflate level.
  Result<void> start(const std::filesystem::path& spool_dir, std::vector<std::pair<std::filesystem::path, std::string>> items,
                     unsigned threads, int level);
  // Stops taking new files (a failed step before the archive write).
  void cancel() { stop_ = true; }
  // Waits for every file: per item its manifest entry (hash, then size) or its error.
  std::vector<Result<ManifestFile>> finish();
  // The compressed stream of item i, when it was compressed here.
  const std::optional<CompressedPlace>& place(size_t i) const { return places_[i]; }
  int spool_fd() const { return fd_; }

 private:
  void work();
  Result<ManifestFile> hash_and_compress(size_t i, uint64_t listed, PieceCompressor& compressor, std::vector<unsigned char>& in,
                                         std::vector<unsigned char>& out);

  std::vector<std::pair<std::filesystem::path, std::string>> items_;
  std::vector<std::optional<Result<ManifestFile>>> results_;
  std::vector<std::optional<CompressedPlace>> places_;
  std::atomic<size_t> next_{0};
  std::atomic<uint64_t> spool_end_{0};
  std::atomic<bool> stop_{false};
  int level_ = 6;
  std::vector<std::thread> threads_;
  int fd_ = -1;
};

// An unnamed file in `dir` for compressed streams, or -1 with errno.
int open_spool(const std::filesystem::path& dir);

// A libzip source of a stream compressed ahead: it reports the method as
// Deflate with the CRC and sizes known, so libzip stores the bytes as they are.
zip_source_t* precompressed_source(zip_t* archive, int spool_fd, const CompressedPlace& place);

}  // namespace portability
