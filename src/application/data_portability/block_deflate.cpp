/*
 * Compresses one file into a single raw Deflate stream on several cores while reading it only
 * once, and computes its CRC-32, its size and, optionally, its SHA-256 on the way. BlockSource
 * reads the file in 1 MiB blocks in order, hashes each block on the reading thread and queues it
 * on a DeflatePool. It keeps at most 2 × threads + 1 blocks in flight and hands the compressed
 * bytes back strictly in block order. It answers libzip's source commands, and spool_hashed drives
 * the same commands itself to write the stream into a spool file. Each block's completion is
 * signalled through a mutex and condition variable that the source and its queued tasks share.
 */
#include "application/data_portability/block_deflate.h"

#include <fcntl.h>
#include <libdeflate.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "application/data_portability/archive_files.h"
#include "common/positioned_io.h"

namespace portability {

namespace {

// Each in-flight block holds up to this much input, so with 4 workers the 9 blocks in flight keep
// roughly 9 MiB of input plus its output.
constexpr size_t kBlockBytes = 1 << 20;

// Shared by the reading thread and one worker; `done` is written and read only under the source's
// Sync mutex, and `output` is read only after `done` is seen.
struct Block {
  std::vector<unsigned char> input;
  std::vector<unsigned char> output;
  bool last = false;
  bool done = false;
  bool failed = false;
};

// Compresses one block on a worker's compressor.
void deflate_block(PieceCompressor* compressor, Block& b) {
  // A worker whose compressor is not ready is given null by DeflatePool::run, so the block fails.
  // The input can be dropped because CRC, SHA and size were already taken from it when it was
  // queued.
  if (!compressor || !compressor->compress(b.input.data(), b.input.size(), b.last, b.output)) b.failed = true;
  b.input.clear();
  b.input.shrink_to_fit();
}

// One entry being compressed: the libzip thread reads the file and hands the
// blocks out in order while workers compress the ones ahead of it.
class BlockSource {
 public:
  // The shared Sync outlives the source for as long as any task still holds it, so a worker can
  // finish notifying after the waiting thread has seen `done`.
  BlockSource(std::filesystem::path path, uint64_t listed_size, DeflatePool& pool, Sha256* sha = nullptr,
              BlockReader reader = {})
      : path_(std::move(path)), listed_size_(listed_size), pool_(pool), sha_(sha), reader_(std::move(reader)),
        max_in_flight_(2 * static_cast<size_t>(pool.threads()) + 1), sync_(std::make_shared<Sync>()) {
    zip_error_init(&error_);
  }
  ~BlockSource() {
    close_file();
    wait_all();
    zip_error_fini(&error_);
  }

  // FREE deletes the object, so a source handed to libzip must be heap-allocated. spool_hashed
  // keeps one on the stack and never sends FREE.
  zip_int64_t handle(void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
    switch (cmd) {
      case ZIP_SOURCE_OPEN:
        return open();
      case ZIP_SOURCE_READ:
        return read(static_cast<unsigned char*>(data), len);
      case ZIP_SOURCE_CLOSE:
        close_file();
        wait_all();
        return 0;
      case ZIP_SOURCE_STAT: {
        auto* st = static_cast<zip_stat_t*>(data);
        zip_stat_init(st);
        st->valid = ZIP_STAT_SIZE | ZIP_STAT_COMP_METHOD;
        st->comp_method = ZIP_CM_DEFLATE;
        // Before the last read the size is only the listed one; CRC and compressed size are
        // reported once read has returned 0 and set `finished_`.
        st->size = finished_ ? read_bytes_ : listed_size_;
        if (finished_) {
          st->valid |= ZIP_STAT_CRC | ZIP_STAT_COMP_SIZE;
          st->crc = static_cast<zip_uint32_t>(crc_);
          st->comp_size = compressed_bytes_;
        }
        return sizeof(zip_stat_t);
      }
      case ZIP_SOURCE_FREE:
        delete this;
        return 0;
      default:
        return deflated_source_common(data, len, cmd, &error_);
    }
  }

 private:
  struct Sync {
    std::mutex mu;
    std::condition_variable cv;
  };

  // Drains any earlier run and resets the counters, so a reopen starts again from the beginning.
  // With a reader there is no descriptor, and reads restart at offset 0 through `reader_at_`.
  zip_int64_t open() {
    close_file();
    wait_all();
    if (!reader_) {
      fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd_ < 0) {
        zip_error_set(&error_, ZIP_ER_OPEN, errno);
        return -1;
      }
      ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
    }
    crc_ = 0;
    read_bytes_ = compressed_bytes_ = reader_at_ = 0;
    eof_ = finished_ = false;
    ahead_.reset();
    return 0;
  }

  void close_file() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  // Waits until every queued block's task has run, then discards their outputs unread.
  void wait_all() {
    std::unique_lock lock(sync_->mu);
    sync_->cv.wait(lock, [&] {
      return std::all_of(in_flight_.begin(), in_flight_.end(), [](const auto& b) { return b->done; });
    });
    in_flight_.clear();
  }

  // Reads up to one block; an empty block means the end of the file.
  bool read_block(std::vector<unsigned char>& out) {
    out.resize(kBlockBytes);
    size_t got = 0;
    while (got < out.size()) {
      // A reader is given the absolute offset; a descriptor relies on its own file position. Short
      // reads loop until the block is full or the end is reached, so a 2.5 MiB file yields blocks
      // of 1, 1 and 0.5 MiB and then an empty read.
      ssize_t n = reader_ ? reader_(out.data() + got, out.size() - got, reader_at_ + got)
                          : ::read(fd_, out.data() + got, out.size() - got);
      if (n < 0) {
        if (errno == EINTR) continue;
        zip_error_set(&error_, ZIP_ER_READ, errno);
        return false;
      }
      if (n == 0) break;
      got += static_cast<size_t>(n);
    }
    reader_at_ += got;
    out.resize(got);
    return true;
  }

  // Reads the next block and queues it for a worker. A block goes out only
  // once the one after it has been read, so the last one is known as last.
  bool submit_next() {
    if (!ahead_) {
      ahead_ = std::make_shared<Block>();
      if (!read_block(ahead_->input)) return false;
    }
    auto block = std::move(ahead_);
    if (!block->input.empty()) {
      ahead_ = std::make_shared<Block>();
      if (!read_block(ahead_->input)) return false;
    }
    // For a 2.5 MiB file, the 0.5 MiB block is marked last because the read after it came back
    // empty. For an empty file, the one empty block is queued as last, so the stream still gets
    // its final block.
    block->last = !ahead_ || ahead_->input.empty();
    if (block->last) {
      eof_ = true;
      ahead_.reset();
    }
    // Done here on the reading thread, in file order, before the block goes to any worker.
    crc_ = libdeflate_crc32(crc_, block->input.data(), block->input.size());
    if (sha_) sha_->update(block->input.data(), block->input.size());
    read_bytes_ += block->input.size();
    in_flight_.push_back(block);
    pool_.submit([block, sync = sync_](PieceCompressor* compressor) {
      deflate_block(compressor, *block);
      std::lock_guard lock(sync->mu);
      block->done = true;
      sync->cv.notify_all();
    });
    return true;
  }

  zip_int64_t read(unsigned char* out, zip_uint64_t len) {
    // The queue is refilled before each wait, so workers compress the blocks ahead while the
    // caller drains the front one.
    while (!eof_ && in_flight_.size() < max_in_flight_)
      if (!submit_next()) return -1;
    // Empty only once the end was reached and every block has been handed out; a return of 0 tells
    // libzip the entry is complete.
    if (in_flight_.empty()) {
      finished_ = true;
      return 0;
    }
    Block& front = *in_flight_.front();
    {
      std::unique_lock lock(sync_->mu);
      sync_->cv.wait(lock, [&] { return front.done; });
    }
    if (front.failed) {
      zip_error_set(&error_, ZIP_ER_ZLIB, 0);
      return -1;
    }
    // A block's output can span calls: with `len` 64 KiB and 300 KiB of output, five calls copy 64
    // KiB four times and then 44 KiB, and `taken_` tracks the position.
    const size_t n = std::min<size_t>(len, front.output.size() - taken_);
    std::memcpy(out, front.output.data() + taken_, n);
    taken_ += n;
    compressed_bytes_ += n;
    if (taken_ == front.output.size()) {
      in_flight_.pop_front();
      taken_ = 0;
    }
    return static_cast<zip_int64_t>(n);
  }

  std::filesystem::path path_;
  uint64_t listed_size_;
  DeflatePool& pool_;
  Sha256* sha_;
  BlockReader reader_;
  size_t max_in_flight_;
  std::shared_ptr<Sync> sync_;
  zip_error_t error_;
  int fd_ = -1;
  std::deque<std::shared_ptr<Block>> in_flight_;
  std::shared_ptr<Block> ahead_;
  size_t taken_ = 0;
  uint32_t crc_ = 0;
  uint64_t read_bytes_ = 0, compressed_bytes_ = 0, reader_at_ = 0;
  bool eof_ = false, finished_ = false;
};

}  // namespace

DeflatePool::DeflatePool(int level, unsigned threads) : level_(level) {
  // At least one worker, even when 0 threads are asked for.
  for (unsigned i = 0; i < std::max(1u, threads); ++i) workers_.emplace_back([this] { run(); });
}

DeflatePool::~DeflatePool() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  cv_.notify_all();
  for (auto& t : workers_) t.join();
}

void DeflatePool::submit(std::function<void(PieceCompressor*)> task) {
  {
    std::lock_guard lock(mu_);
    tasks_.push_back(std::move(task));
  }
  cv_.notify_one();
}

void DeflatePool::run() {
  // Each worker owns a compressor at the pool's level and reuses it for every block it takes.
  PieceCompressor compressor(level_);
  for (;;) {
    std::function<void(PieceCompressor*)> task;
    {
      std::unique_lock lock(mu_);
      cv_.wait(lock, [&] { return stopping_ || !tasks_.empty(); });
      // Queued blocks are finished even when stopping: their entries wait on them.
      if (tasks_.empty()) break;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task(compressor.ready() ? &compressor : nullptr);
  }
}

// hardware_concurrency may report 0 when the count is unknown.
unsigned deflate_threads() { return std::max(1u, std::thread::hardware_concurrency()); }

// Drives the source without libzip: OPEN, READ until 0, STAT and then CLOSE. The listed size 0
// never shows, because STAT comes after the end, when the real size and CRC are known.
static Result<SpooledFile> spool_hashed(const std::filesystem::path& path, const BlockReader& reader, DeflatePool& pool,
                                         int spool_fd, uint64_t start) {
  Sha256 sha;
  BlockSource source(path, 0, pool, &sha, reader);
  // The source's error: a failed open or read of the copy, or a block that
  // could not be compressed.
  auto failure = [&]() -> AppError {
    // The ERROR command fills in the libzip error code and the system errno; only a read or open
    // failure that carries an errno counts as a filesystem error.
    int codes[2] = {0, 0};
    (void)source.handle(codes, sizeof codes, ZIP_SOURCE_ERROR);
    if ((codes[0] == ZIP_ER_OPEN || codes[0] == ZIP_ER_READ) && codes[1] != 0)
      return AppError::filesystem(std::string("cannot read a file to back up: ") + std::strerror(codes[1]));
    return AppError::backup("cannot compress a file to back up");
  };
  if (source.handle(nullptr, 0, ZIP_SOURCE_OPEN) != 0) return failure();
  std::vector<unsigned char> buf(1 << 20);
  uint64_t at = start;
  for (;;) {
    const zip_int64_t n = source.handle(buf.data(), buf.size(), ZIP_SOURCE_READ);
    if (n < 0) return failure();
    if (n == 0) break;
    // Positioned writes start at `start`, so several files can be spooled into one descriptor at
    // offsets the caller chooses.
    if (!write_at(spool_fd, buf.data(), static_cast<size_t>(n), at))
      return AppError::filesystem(std::string("cannot write the backup's spool file: ") + std::strerror(errno));
    at += static_cast<uint64_t>(n);
  }
  zip_stat_t st;
  if (source.handle(&st, sizeof st, ZIP_SOURCE_STAT) < 0) return failure();
  source.handle(nullptr, 0, ZIP_SOURCE_CLOSE);
  SpooledFile out;
  out.sha256 = sha.hex();
  // Offset, compressed length (end minus start), uncompressed size, CRC and descriptor, for the
  // entry to be copied later from the spool.
  out.place = CompressedPlace{start, at - start, st.size, st.crc, spool_fd};
  return out;
}

Result<SpooledFile> hash_and_spool(const std::filesystem::path& path, DeflatePool& pool, int spool_fd, uint64_t offset) {
  return spool_hashed(path, BlockReader{}, pool, spool_fd, offset);
}

Result<SpooledFile> hash_and_spool(const BlockReader& reader, DeflatePool& pool, int spool_fd, uint64_t offset) {
  return spool_hashed(std::filesystem::path(), reader, pool, spool_fd, offset);
}

zip_int64_t deflated_source_common(void* data, zip_uint64_t len, zip_source_cmd_t cmd, zip_error_t* error) {
  switch (cmd) {
    case ZIP_SOURCE_GET_FILE_ATTRIBUTES: {
      if (len < sizeof(zip_file_attributes_t)) {
        zip_error_set(error, ZIP_ER_INVAL, 0);
        return -1;
      }
      auto* a = static_cast<zip_file_attributes_t*>(data);
      zip_file_attributes_init(a);
      a->valid = ZIP_FILE_ATTRIBUTES_VERSION_NEEDED | ZIP_FILE_ATTRIBUTES_GENERAL_PURPOSE_BIT_FLAGS;
      a->version_needed = 20;  // Deflate
      a->general_purpose_bit_flags = 0;  // normal compression
      // The mask covers bits 1 and 2, Deflate's compression-option bits, which are set to 0 above.
      a->general_purpose_bit_mask = 0x0006;
      return sizeof(zip_file_attributes_t);
    }
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(error, data, len);
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                            ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_GET_FILE_ATTRIBUTES, -1);
    default:
      zip_error_set(error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

}  // namespace portability
