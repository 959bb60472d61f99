#include "application/data_portability/archive_reader.h"

#include <zip.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "application/data_portability/archive_files.h"

namespace fs = std::filesystem;

namespace portability {

namespace {

struct ZipCloser {
  void operator()(zip_t* z) const { zip_discard(z); }
};
struct EntryCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

AppError unexpected_path() { return AppError::backup("backup contains an unexpected path"); }
AppError checksum_failed() { return AppError::backup("backup checksum validation failed"); }

// Reads the whole of a small entry, at most `cap` bytes.
Result<std::string> read_small_entry(zip_t* z, zip_uint64_t index, uint64_t cap) {
  std::unique_ptr<zip_file_t, EntryCloser> f(zip_fopen_index(z, index, 0));
  if (!f) return AppError::backup(zip_strerror(z));
  std::string out;
  char buf[8192];
  for (;;) {
    zip_int64_t n = zip_fread(f.get(), buf, sizeof buf);
    if (n < 0) return AppError::backup(zip_file_strerror(f.get()));
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
    if (out.size() > cap) return AppError::backup("backup manifest exceeds the supported limit");
  }
  return out;
}

// Streams an entry into `target` and returns the SHA-256 of what it wrote
// (hashed on the way, not read back). Writing stops one byte past the size
// the manifest promises: an entry that inflates beyond it cannot fill the
// disk and fails the size comparison that follows.
Result<std::string> extract_entry(zip_t* z, zip_uint64_t index, const fs::path& target, uint64_t limit) {
  std::error_code ec;
  fs::create_directories(target.parent_path(), ec);
  if (ec) return AppError::filesystem(ec.message());
  std::unique_ptr<zip_file_t, EntryCloser> in(zip_fopen_index(z, index, 0));
  if (!in) return AppError::backup(zip_strerror(z));
  std::unique_ptr<std::FILE, FileCloser> out(std::fopen(target.c_str(), "wb"));
  if (!out) return AppError::filesystem(std::string("cannot create a staged file: ") + std::strerror(errno));
  std::vector<char> buf(1 << 20);
  Sha256 sha;
  uint64_t written = 0;
  for (;;) {
    zip_int64_t n = zip_fread(in.get(), buf.data(), buf.size());
    if (n < 0) return AppError::backup(zip_file_strerror(in.get()));
    if (n == 0) break;
    if (std::fwrite(buf.data(), 1, static_cast<size_t>(n), out.get()) != static_cast<size_t>(n))
      return AppError::filesystem(std::string("cannot write a staged file: ") + std::strerror(errno ? errno : EIO));
    sha.update(buf.data(), static_cast<size_t>(n));
    written += static_cast<uint64_t>(n);
    if (written > limit) break;
  }
  std::FILE* raw = out.release();
  bool flushed = std::fflush(raw) == 0;
  int err = errno;
  if (std::fclose(raw) != 0 || !flushed)
    return AppError::filesystem(std::string("cannot write a staged file: ") + std::strerror(err ? err : EIO));
  return sha.hex();
}

}  // namespace

Result<ExtractedArchive> extract_and_validate(const fs::path& archive, const fs::path& staging_dir) {
  {
    std::FILE* probe = std::fopen(archive.c_str(), "rb");
    if (!probe) return AppError::filesystem(std::string("cannot open the backup: ") + std::strerror(errno));
    std::fclose(probe);
  }
  int zerr = 0;
  std::unique_ptr<zip_t, ZipCloser> z(zip_open(archive.c_str(), ZIP_RDONLY, &zerr));
  if (!z) {
    zip_error_t ze;
    zip_error_init_with_code(&ze, zerr);
    AppError e = AppError::backup(zip_error_strerror(&ze));
    zip_error_fini(&ze);
    return e;
  }
  const zip_int64_t count = zip_get_num_entries(z.get(), 0);
  if (count < 0) return AppError::backup(zip_strerror(z.get()));
  if (static_cast<uint64_t>(count) > kMaxArchiveEntries) return AppError::backup("backup contains too many entries");

  const zip_int64_t mi = zip_name_locate(z.get(), kManifestEntry, ZIP_FL_ENC_RAW);
  if (mi < 0) return AppError::backup("specified file not found in archive");
  zip_stat_t mst;
  zip_stat_init(&mst);
  if (zip_stat_index(z.get(), static_cast<zip_uint64_t>(mi), ZIP_FL_ENC_RAW, &mst) != 0)
    return AppError::backup(zip_strerror(z.get()));
  if ((mst.valid & ZIP_STAT_SIZE) && mst.size > kMaxManifestBytes)
    return AppError::backup("backup manifest exceeds the supported limit");
  const std::string text = PV_TRY(read_small_entry(z.get(), static_cast<zip_uint64_t>(mi), kMaxManifestBytes));
  auto parsed = parse_manifest(text);
  if (!parsed) return AppError::backup("backup manifest is invalid");
  BackupManifest manifest = std::move(*parsed);
  if (manifest.format_version != kFormatVersion || manifest.app != kAppName)
    return AppError::backup("backup manifest is incompatible");

  std::map<std::string, const ManifestFile*> listed;
  for (const auto& f : manifest.files) listed.emplace(f.path, &f);
  if (listed.size() < manifest.files.size() || !listed.count(kDatabaseEntry))
    return AppError::backup("backup database is missing");

  std::set<std::string> seen;
  uint64_t total = 0;
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(z.get(), static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW, &st) != 0 || !(st.valid & ZIP_STAT_NAME))
      return AppError::backup(zip_strerror(z.get()));
    std::string name = st.name;
    for (char& ch : name)
      if (ch == '\\') ch = '/';
    if (name == kManifestEntry) continue;
    const uint64_t size = (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
    total = __builtin_add_overflow(total, size, &total) ? UINT64_MAX : total;
    if (total > kMaxArchiveBytes) return unexpected_path();
    if (!name.empty() && name.back() == '/') return unexpected_path();
    if (!safe_archive_name(name)) return unexpected_path();
    auto it = listed.find(name);
    if (it == listed.end()) return unexpected_path();
    if (!seen.insert(name).second) return unexpected_path();

    const ManifestFile& expected = *it->second;
    const fs::path target = staging_dir / name;
    const std::string sha = PV_TRY(extract_entry(z.get(), static_cast<zip_uint64_t>(i), target, expected.byte_size));
    std::error_code ec;
    const uint64_t written = fs::file_size(target, ec);
    if (ec) return AppError::filesystem(ec.message());
    if (written != expected.byte_size) return checksum_failed();
    if (sha != expected.sha256) return checksum_failed();
  }
  if (seen.size() != manifest.files.size()) return AppError::backup("backup archive is incomplete");
  return ExtractedArchive{std::move(manifest), staging_dir / kDatabaseEntry};
}

}  // namespace portability
