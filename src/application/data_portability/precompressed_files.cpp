/*
 * Runs the small-file half of a backup's compression. start sizes each item, marks unreadable or
 * oversized ones large and launches at most one worker per item, each with its own spool. Workers
 * claim indices from a shared atomic counter, hash and compress each file and record its place.
 * finish joins them and returns one entry per item. Places with fd >= 0 name spool descriptors, so
 * close_spools comes after the caller has read them.
 */
#include "application/data_portability/precompressed_files.h"

#include <fcntl.h>
#include <libdeflate.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "application/data_portability/archive_files.h"
#include "application/data_portability/block_deflate.h"
#include "common/positioned_io.h"

namespace fs = std::filesystem;

namespace portability {

namespace {

AppError os_error(const char* what, int err) { return AppError::filesystem(std::string(what) + ": " + std::strerror(err)); }

}  // namespace

// Where the platform cannot make an unnamed file outright, a named one is
// removed again at once.
int open_spool(const fs::path& dir) {
#ifdef O_TMPFILE
  // If the flag is missing or refused, mkstemp makes a named file whose name is unlinked at once;
  // the open descriptor keeps its data until closed.
  int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
#endif
  std::string name = (dir / "spool-XXXXXX").string();
  int named = ::mkstemp(name.data());
  if (named >= 0) ::unlink(name.c_str());
  return named;
}

Precompressor::~Precompressor() {
  // Workers stop claiming and are joined before the spools they write into are closed.
  cancel();
  for (auto& t : threads_)
    if (t.joinable()) t.join();
  close_spools();
}

void Precompressor::close_spools() {
  for (int& fd : spools_) {
    if (fd >= 0) ::close(fd);
    // Marked -1 so a later call, as from the destructor, closes nothing twice.
    fd = -1;
  }
}

Result<void> Precompressor::start(const fs::path& spool_dir, std::vector<std::pair<fs::path, std::string>> items,
                                  unsigned threads, int level) {
  level_ = level;
  items_ = std::move(items);
  results_.assign(items_.size(), std::nullopt);
  places_.assign(items_.size(), CompressedPlace{});
  sizes_.assign(items_.size(), 0);
  large_.assign(items_.size(), false);
  for (size_t i = 0; i < items_.size(); ++i) {
    std::error_code ec;
    sizes_[i] = fs::file_size(items_[i].first, ec);
    large_[i] = ec || sizes_[i] > kMaxFileBytes;
  }
  if (items_.empty()) return {};
  // One worker and spool per thread, never more than items: 3 items with 8 threads start 3, and 0
  // threads still start 1.
  const size_t n = std::min<size_t>(items_.size(), std::max(1u, threads));
  for (size_t t = 0; t < n; ++t) {
    spools_.push_back(open_spool(spool_dir));
    // Returns before any thread starts; spools already opened stay in spools_ until close_spools
    // or the destructor.
    if (spools_.back() < 0) return os_error("cannot create the backup's spool file", errno);
  }
  spool_ends_.assign(n, 0);
  for (size_t t = 0; t < n; ++t) threads_.emplace_back([this, t] { work(t); });
  return {};
}

std::vector<std::optional<Result<ManifestFile>>> Precompressor::finish() {
  for (auto& t : threads_)
    if (t.joinable()) t.join();
  std::vector<std::optional<Result<ManifestFile>>> out;
  out.reserve(items_.size());
  for (size_t i = 0; i < items_.size(); ++i) {
    if (large_[i])
      out.emplace_back(std::nullopt);
    else
      out.emplace_back(results_[i] ? std::move(*results_[i]) : Result<ManifestFile>(AppError::internal("not hashed")));
  }
  return out;
}

void Precompressor::work(size_t thread) {
  PieceCompressor compressor(level_);
  std::vector<unsigned char> in, out;
  // next_++ is an atomic fetch-add, so each index goes to one worker only; in and out are reused
  // across its files.
  for (size_t i; !stop_ && (i = next_++) < items_.size();) {
    if (large_[i]) continue;
    if (!compressor.ready())
      results_[i].emplace(AppError::internal("cannot compress a resource"));
    else
      results_[i].emplace(hash_and_compress(i, sizes_[i], thread, compressor, in, out));
  }
}

Result<ManifestFile> Precompressor::hash_and_compress(size_t i, uint64_t listed, size_t thread,
                                                      PieceCompressor& compressor, std::vector<unsigned char>& in,
                                                      std::vector<unsigned char>& out) {
  const auto& [path, entry_name] = items_[i];
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return os_error("cannot open a file to hash", errno);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  // The whole file in memory (it is small): libdeflate compresses whole
  // buffers. A file that grew past its listed size is read to its end.
  in.resize(listed + 1);
  size_t size = 0;
  for (;;) {
    if (size == in.size()) {
      if (in.size() > kMaxFileBytes * 2) return AppError::filesystem("a resource file grew while it was backed up");
      in.resize(in.size() * 2);
    }
    ssize_t n = ::read(fd, in.data() + size, in.size() - size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_error("cannot read a file to hash", errno);
    }
    if (n == 0) break;
    size += static_cast<size_t>(n);
  }
  Sha256 sha;
  sha.update(in.data(), size);
  const uint32_t crc = libdeflate_crc32(0, in.data(), size);
  ManifestFile f;
  f.path = entry_name;
  f.sha256 = sha.hex();
  f.byte_size = size;
  if (compressor.stores(in.data(), size)) {
    // Copied once, from the file itself, by the archive write.
    places_[i] = CompressedPlace{0, stored_stream_size(size), size, crc, -1};
    return f;
  }
  if (!compressor.compress(in.data(), size, true, out)) return AppError::internal("cannot compress a resource");
  const uint64_t offset = spool_ends_[thread];
  if (!write_at(spools_[thread], out.data(), out.size(), offset))
    return os_error("cannot write the backup's spool file", errno);
  // The end moves only after a full write, so the next stream overwrites whatever a failed write
  // left.
  spool_ends_[thread] += out.size();
  places_[i] = CompressedPlace{offset, out.size(), size, crc, spools_[thread]};
  return f;
}

}  // namespace portability
