#include "application/data_portability/precompressed_files.h"

#include <fcntl.h>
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

constexpr int kLevel = 6;
constexpr int kMemLevel = 9;  // as in the block compression of the archive writer
constexpr size_t kReadBytes = 1 << 20;

AppError os_error(const char* what, int err) { return AppError::filesystem(std::string(what) + ": " + std::strerror(err)); }

// An unnamed file in `dir`: where the platform cannot make one outright, a
// named one is removed again at once.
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

}  // namespace

Precompressor::~Precompressor() {
  cancel();
  for (auto& t : threads_)
    if (t.joinable()) t.join();
  if (fd_ >= 0) ::close(fd_);
}

Result<void> Precompressor::start(const fs::path& spool_dir, std::vector<std::pair<fs::path, std::string>> items,
                                  unsigned threads) {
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
  z_stream z{};
  const bool ready = deflateInit2(&z, kLevel, Z_DEFLATED, -MAX_WBITS, kMemLevel, Z_DEFAULT_STRATEGY) == Z_OK;
  std::vector<unsigned char> in(kReadBytes), out;
  for (size_t i; !stop_ && (i = next_++) < items_.size();) {
    std::error_code ec;
    const uint64_t listed = fs::file_size(items_[i].first, ec);
    if (ec || listed > kMaxFileBytes || !ready)
      results_[i].emplace(manifest_file(items_[i].first, items_[i].second));  // compressed at the archive write
    else
      results_[i].emplace(hash_and_compress(i, &z, in, out));
  }
  if (ready) deflateEnd(&z);
}

Result<ManifestFile> Precompressor::hash_and_compress(size_t i, z_stream* z, std::vector<unsigned char>& in,
                                                      std::vector<unsigned char>& out) {
  const auto& [path, entry_name] = items_[i];
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return os_error("cannot open a file to hash", errno);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  if (deflateReset(z) != Z_OK) return AppError::internal("cannot compress a resource");
  Sha256 sha;
  uLong crc = crc32(0, nullptr, 0);
  uint64_t size = 0;
  size_t produced = 0;
  out.resize(std::max<size_t>(out.size(), 64 * 1024));
  for (bool end = false; !end;) {
    ssize_t n = ::read(fd, in.data(), in.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_error("cannot read a file to hash", errno);
    }
    end = n == 0;
    sha.update(in.data(), static_cast<size_t>(n));
    crc = crc32_z(crc, in.data(), static_cast<size_t>(n));
    size += static_cast<uint64_t>(n);
    z->next_in = in.data();
    z->avail_in = static_cast<uInt>(n);
    for (;;) {
      if (out.size() - produced < 64 * 1024) out.resize(out.size() * 2);
      z->next_out = out.data() + produced;
      z->avail_out = static_cast<uInt>(out.size() - produced);
      const int rc = deflate(z, end ? Z_FINISH : Z_NO_FLUSH);
      produced = out.size() - z->avail_out;
      if (rc == Z_STREAM_END) break;
      if (rc != Z_OK && rc != Z_BUF_ERROR) return AppError::internal("cannot compress a resource");
      if (!end && z->avail_in == 0) break;
    }
  }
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
