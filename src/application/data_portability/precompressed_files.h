#pragma once
// Resource files hashed and compressed ahead of the archive write, while the
// database is being read: each is read once, its SHA-256, CRC-32 and Deflate
// stream (the archive's level, one ordinary stream per file, by libdeflate)
// taken from the same bytes. Each thread writes the streams it makes into a
// spool file of its own (a file without a name in the backup's staging
// directory, so nothing of them outlives the backup): threads appending to one
// shared file wait for each other on it. A file that does not compress
// (media, archives) is not written anywhere: the archive write copies it from
// where it lies, once, as stored blocks.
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
  // Files larger than this are left to the caller (large(i)): it compresses
  // them block by block on all cores.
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
  // True for an item left to the caller: too large, or its size unreadable.
  bool large(size_t i) const { return large_[i]; }
  // Waits for every file: per item its manifest entry (hash, then size) or
  // its error; nothing for the large ones.
  std::vector<std::optional<Result<ManifestFile>>> finish();
  // Where item i's stream lies once finished: in a spool (fd >= 0), or, with
  // fd -1, to be copied as stored blocks from the file itself.
  const CompressedPlace& place(size_t i) const { return places_[i]; }
  // Closes the spool files (their space goes with them).
  void close_spools();

 private:
  void work(size_t thread);
  Result<ManifestFile> hash_and_compress(size_t i, uint64_t listed, size_t thread, PieceCompressor& compressor,
                                         std::vector<unsigned char>& in, std::vector<unsigned char>& out);

  std::vector<std::pair<std::filesystem::path, std::string>> items_;
  std::vector<std::optional<Result<ManifestFile>>> results_;
  std::vector<CompressedPlace> places_;
  std::vector<uint64_t> sizes_;
  std::vector<bool> large_;
  std::vector<int> spools_;
  std::vector<uint64_t> spool_ends_;  // each written by its own thread only
  std::atomic<size_t> next_{0};
  std::atomic<bool> stop_{false};
  int level_ = 6;
  std::vector<std::thread> threads_;
};

// An unnamed file in `dir` for compressed streams, or -1 with errno.
int open_spool(const std::filesystem::path& dir);

}  // namespace portability
