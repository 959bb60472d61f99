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
  int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
#endif
  std::string name = (dir / "spool-XXXXXX").string();
  int named = ::mkstemp(name.data());
  if (named >= 0) ::unlink(name.c_str());
  return named;
}

Precompressor::~Precompressor() {
  cancel();
  for (auto& t : threads_)
    if (t.joinable()) t.join();
  if (fd_ >= 0) ::close(fd_);
}

Result<void> Precompressor::start(const fs::path& spool_dir, std::vector<std::pair<fs::path, std::string>> items,
                                  unsigned threads, int level) {
  level_ = level;
  items_ = std::move(items);
  results_.assign(items_.size(), std::nullopt);
  places_.assign(items_.size(), std::nullopt);
  if (items_.empty()) return {};
  fd_ = open_spool(spool_dir);
  if (fd_ < 0) return os_error("cannot create the backup's spool file", errno);
  const size_t n = std::min<size_t>(items_.size(), std::max(1u, threads));
  for (size_t i = 0; i < n; ++i) threads_.emplace_back([this] { work(); });
  return {};
}

std::vector<Result<ManifestFile>> Precompressor::finish() {
  for (auto& t : threads_)
    if (t.joinable()) t.join();
  std::vector<Result<ManifestFile>> out;
  out.reserve(items_.size());
  for (auto& r : results_) out.push_back(r ? std::move(*r) : Result<ManifestFile>(AppError::internal("not hashed")));
  return out;
}

void Precompressor::work() {
  PieceCompressor compressor(level_);
  const bool ready = compressor.ready();
  std::vector<unsigned char> in, out;
  for (size_t i; !stop_ && (i = next_++) < items_.size();) {
    std::error_code ec;
    const uint64_t listed = fs::file_size(items_[i].first, ec);
    if (ec || listed > kMaxFileBytes || !ready)
      results_[i].emplace(manifest_file(items_[i].first, items_[i].second));  // compressed at the archive write
    else
      results_[i].emplace(hash_and_compress(i, listed, compressor, in, out));
  }
}

Result<ManifestFile> Precompressor::hash_and_compress(size_t i, uint64_t listed, PieceCompressor& compressor,
                                                      std::vector<unsigned char>& in, std::vector<unsigned char>& out) {
  const auto& [path, entry_name] = items_[i];
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return os_error("cannot open a file to hash", errno);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  // The whole file in memory (it is small): libdeflate compresses whole
  // buffers. One byte more than listed shows a file that grew meanwhile.
  in.resize(listed + 1);
  size_t size = 0;
  for (;;) {
    ssize_t n = ::read(fd, in.data() + size, in.size() - size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_error("cannot read a file to hash", errno);
    }
    if (n == 0) break;
    size += static_cast<size_t>(n);
    // A file that grew since it was listed is only hashed here, as it is then.
    if (size == in.size()) return manifest_file(path, entry_name);
  }
  Sha256 sha;
  sha.update(in.data(), size);
  const uint32_t crc = libdeflate_crc32(0, in.data(), size);
  if (!compressor.compress(in.data(), size, true, out)) return AppError::internal("cannot compress a resource");
  const size_t produced = out.size();
  ManifestFile f;
  f.path = entry_name;
  f.sha256 = sha.hex();
  std::error_code ec;
  f.byte_size = fs::file_size(path, ec);
  if (ec) return AppError::filesystem(ec.message());
  const uint64_t offset = spool_end_.fetch_add(produced);
  if (!write_at(fd_, out.data(), produced, offset)) return os_error("cannot write the backup's spool file", errno);
  places_[i] = CompressedPlace{offset, produced, size, static_cast<uint32_t>(crc)};
  return f;
}

namespace {

class SpoolSource {
 public:
  SpoolSource(int fd, const CompressedPlace& place) : fd_(fd), place_(place) { zip_error_init(&error_); }
  ~SpoolSource() { zip_error_fini(&error_); }

  zip_int64_t handle(void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
    switch (cmd) {
      case ZIP_SOURCE_OPEN:
        at_ = 0;
        return 0;
      case ZIP_SOURCE_READ: {
        const uint64_t n = std::min<uint64_t>(len, place_.compressed_size - at_);
        if (n == 0) return 0;
        ssize_t got;
        do {
          got = ::pread(fd_, data, n, static_cast<off_t>(place_.offset + at_));
        } while (got < 0 && errno == EINTR);
        if (got <= 0) {
          zip_error_set(&error_, ZIP_ER_READ, got < 0 ? errno : EIO);
          return -1;
        }
        at_ += static_cast<uint64_t>(got);
        return got;
      }
      case ZIP_SOURCE_CLOSE:
        return 0;
      case ZIP_SOURCE_STAT: {
        auto* st = static_cast<zip_stat_t*>(data);
        zip_stat_init(st);
        st->valid = ZIP_STAT_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_CRC | ZIP_STAT_COMP_SIZE;
        st->comp_method = ZIP_CM_DEFLATE;
        st->size = place_.size;
        st->comp_size = place_.compressed_size;
        st->crc = place_.crc;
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
  int fd_;
  CompressedPlace place_;
  uint64_t at_ = 0;
  zip_error_t error_;
};

zip_int64_t spool_source_callback(void* state, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
  return static_cast<SpoolSource*>(state)->handle(data, len, cmd);
}

}  // namespace

zip_source_t* precompressed_source(zip_t* archive, int spool_fd, const CompressedPlace& place) {
  auto* state = new SpoolSource(spool_fd, place);
  zip_source_t* src = zip_source_function(archive, spool_source_callback, state);
  if (!src) delete state;
  return src;
}

}  // namespace portability
