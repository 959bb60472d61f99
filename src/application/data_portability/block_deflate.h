#pragma once
// Deflate of large archive entries on several cores. A file is cut into
// blocks; each block is compressed at the archive's level by a worker with
// libdeflate and left open on a byte boundary (the last block ends the
// stream; see deflate_piece.h). The blocks joined in order are one ordinary
// raw Deflate stream that any inflater reads.
#include <sys/types.h>
#include <zip.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "application/data_portability/deflate_piece.h"
#include "common/result.h"

namespace portability {

// Worker threads that compress blocks; one pool serves one archive write.
class DeflatePool {
 public:
  DeflatePool(int level, unsigned threads);
  ~DeflatePool();
  DeflatePool(const DeflatePool&) = delete;
  DeflatePool& operator=(const DeflatePool&) = delete;

  int level() const { return level_; }
  unsigned threads() const { return static_cast<unsigned>(workers_.size()); }
  void submit(std::function<void(PieceCompressor*)> task);

 private:
  void run();
  int level_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void(PieceCompressor*)>> tasks_;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

// Workers for a machine: one per core, at least one.
unsigned deflate_threads();

// The commands every source handing over an entry already compressed with
// Deflate answers alike: its file attributes (version 2.0 needed, normal
// level), its last error, the commands it supports (open, read, close, stat,
// error, free, attributes) and a refusal of any other. The source itself
// answers open, read, close, stat and free.
zip_int64_t deflated_source_common(void* data, zip_uint64_t len, zip_source_cmd_t cmd, zip_error_t* error);

// Where a file's compressed stream lies: `compressed_size` bytes at `offset`
// of the spool file `fd`; with fd -1, the stored blocks of the file itself.
struct CompressedPlace {
  uint64_t offset = 0, compressed_size = 0, size = 0;
  uint32_t crc = 0;
  int fd = -1;
};

// A file read once for its SHA-256 and its Deflate stream, compressed on
// `pool` and written to `spool_fd` from `offset`: the database and the large
// resources, hashed for the manifest while their blocks are compressed,
// instead of read twice.
struct SpooledFile {
  std::string sha256;
  CompressedPlace place;
};
Result<SpooledFile> hash_and_spool(const std::filesystem::path& path, DeflatePool& pool, int spool_fd,
                                   uint64_t offset = 0);
// Reads up to `n` bytes at `offset` into `out`: how many it read (0 at the
// end), or -1 with errno set.
using BlockReader = std::function<ssize_t(unsigned char* out, size_t n, uint64_t offset)>;
// The same for a file read through `reader` rather than opened by path.
Result<SpooledFile> hash_and_spool(const BlockReader& reader, DeflatePool& pool, int spool_fd, uint64_t offset = 0);

}  // namespace portability
