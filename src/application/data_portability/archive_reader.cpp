#include "application/data_portability/archive_reader.h"

#include <zip.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "application/data_portability/archive_files.h"
#include "application/data_portability/staged_names.h"
#include "application/core/disk_space.h"
#include "error/disk_full.h"

namespace fs = std::filesystem;

namespace portability {

namespace {

struct ZipCloser {
  void operator()(zip_t* z) const { zip_discard(z); }
};
using Zip = std::unique_ptr<zip_t, ZipCloser>;
struct EntryCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

constexpr size_t kChunkBytes = 1 << 20;
// Entries at least this large are inflated on one thread while another
// hashes and writes what came out: the database is most of an archive.
constexpr uint64_t kPipelinedBytes = 16ull << 20;
// Room left beside what an archive stages: the staged database's migration
// writes a journal, and the rest of the system keeps working on that disk.
constexpr uint64_t kSpaceMargin = 16ull << 20;

AppError unexpected_path() { return AppError::backup("backup contains an unexpected path"); }
AppError checksum_failed() { return AppError::backup("backup checksum validation failed"); }
AppError write_failed(int err) {
  return AppError::filesystem(std::string("cannot write a staged file: ") + std::strerror(err ? err : EIO));
}

Result<Zip> open_zip(const fs::path& archive) {
  int zerr = 0;
  Zip z(zip_open(archive.c_str(), ZIP_RDONLY, &zerr));
  if (!z) {
    zip_error_t ze;
    zip_error_init_with_code(&ze, zerr);
    AppError e = AppError::backup(zip_error_strerror(&ze));
    zip_error_fini(&ze);
    return e;
  }
  return z;
}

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

// Hashes and writes the chunks an inflating thread hands over, on a thread of
// its own, so that inflating never waits for the hash or the disk.
class HashingWriter {
 public:
  explicit HashingWriter(std::FILE* out) : out_(out), thread_([this] { run(); }) {}
  ~HashingWriter() { finish(); }

  // An empty buffer to fill; blocks while all are in use.
  std::vector<char> take() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return !free_.empty() || made_ < kBuffers; });
    if (free_.empty()) {
      ++made_;
      return std::vector<char>(kChunkBytes);
    }
    std::vector<char> b = std::move(free_.back());
    free_.pop_back();
    return b;
  }
  // Queues `n` bytes of `b`; false once a write has failed.
  bool give(std::vector<char> b, size_t n) {
    std::lock_guard lock(mu_);
    if (failed_) return false;
    full_.emplace_back(std::move(b), n);
    cv_.notify_all();
    return true;
  }
  // Waits for the queued chunks; the errno of the first failed write, or 0.
  int finish() {
    {
      std::lock_guard lock(mu_);
      done_ = true;
      cv_.notify_all();
    }
    if (thread_.joinable()) thread_.join();
    return error_;
  }
  std::string hex() { return sha_.hex(); }

 private:
  static constexpr size_t kBuffers = 4;

  void run() {
    for (;;) {
      std::pair<std::vector<char>, size_t> item;
      {
        std::unique_lock lock(mu_);
        cv_.wait(lock, [&] { return done_ || !full_.empty(); });
        if (full_.empty()) return;
        item = std::move(full_.front());
        full_.pop_front();
      }
      if (!failed_) {
        if (std::fwrite(item.first.data(), 1, item.second, out_) != item.second) {
          std::lock_guard lock(mu_);
          error_ = errno ? errno : EIO;
          failed_ = true;
        } else {
          sha_.update(item.first.data(), item.second);
        }
      }
      std::lock_guard lock(mu_);
      free_.push_back(std::move(item.first));
      cv_.notify_all();
    }
  }

  std::FILE* out_;
  Sha256 sha_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::pair<std::vector<char>, size_t>> full_;
  std::vector<std::vector<char>> free_;
  size_t made_ = 0;
  bool done_ = false, failed_ = false;
  int error_ = 0;
  std::thread thread_;
};

// Streams an entry into `target` and returns the SHA-256 of what it wrote
// (hashed on the way, not read back). Nothing past `limit`, the size the
// entry's headers declare, is ever written: the ZIP library inflates a stream
// for as long as it goes on, so an entry whose stream is longer than its
// headers say is a damaged archive, refused before its excess reaches the disk.
Result<std::string> extract_entry(zip_t* z, zip_uint64_t index, const fs::path& target, uint64_t limit) {
  std::error_code ec;
  fs::create_directories(target.parent_path(), ec);
  if (ec) return AppError::filesystem(ec.message());
  std::unique_ptr<zip_file_t, EntryCloser> in(zip_fopen_index(z, index, 0));
  if (!in) return AppError::backup(zip_strerror(z));
  std::unique_ptr<std::FILE, FileCloser> out(std::fopen(target.c_str(), "wb"));
  if (!out) return AppError::filesystem(std::string("cannot create a staged file: ") + std::strerror(errno));
  std::string sha;
  if (limit >= kPipelinedBytes) {
    HashingWriter writer(out.get());
    uint64_t written = 0;
    for (;;) {
      std::vector<char> buf = writer.take();
      zip_int64_t n = zip_fread(in.get(), buf.data(), buf.size());
      if (n < 0) {
        writer.finish();
        return AppError::backup(zip_file_strerror(in.get()));
      }
      if (n > 0 && static_cast<uint64_t>(n) > limit - written) {
        writer.finish();
        return checksum_failed();
      }
      if (n == 0 || !writer.give(std::move(buf), static_cast<size_t>(n))) break;
      written += static_cast<uint64_t>(n);
    }
    if (int err = writer.finish()) return write_failed(err);
    sha = writer.hex();
  } else {
    std::vector<char> buf(std::min<uint64_t>(kChunkBytes, limit + 1));
    Sha256 hash;
    uint64_t written = 0;
    for (;;) {
      zip_int64_t n = zip_fread(in.get(), buf.data(), buf.size());
      if (n < 0) return AppError::backup(zip_file_strerror(in.get()));
      if (n == 0) break;
      if (static_cast<uint64_t>(n) > limit - written) return checksum_failed();
      if (std::fwrite(buf.data(), 1, static_cast<size_t>(n), out.get()) != static_cast<size_t>(n))
        return write_failed(errno);
      hash.update(buf.data(), static_cast<size_t>(n));
      written += static_cast<uint64_t>(n);
    }
    sha = hash.hex();
  }
  std::FILE* raw = out.release();
  bool flushed = std::fflush(raw) == 0;
  int err = errno;
  if (std::fclose(raw) != 0 || !flushed) return write_failed(err);
  return sha;
}

// An entry that passed the checks on its name, to be extracted.
struct PlannedEntry {
  zip_uint64_t index;
  std::string name;
  const ManifestFile* expected;
};

// Extracts one planned entry and compares it with the manifest.
Result<void> extract_verified(zip_t* z, const PlannedEntry& e, const fs::path& staging_dir) {
  const fs::path target = staging_dir / e.name;
  const std::string sha = PV_TRY(extract_entry(z, e.index, target, e.expected->byte_size));
  std::error_code ec;
  const uint64_t written = fs::file_size(target, ec);
  if (ec) return AppError::filesystem(ec.message());
  if (written != e.expected->byte_size) return checksum_failed();
  if (sha != e.expected->sha256) return checksum_failed();
  return {};
}

}  // namespace

Result<uint64_t> staging_free_space(const fs::path& dir) {
  // The staging folder may not exist yet (a check's private copy makes it as it
  // writes): its nearest existing parent lies on the same file system.
  if (auto free = disk_space::free_bytes(dir)) return *free;
  return AppError::filesystem(std::string("cannot read the free space: ") + std::strerror(errno));
}

Result<ExtractedArchive> extract_and_validate(const fs::path& archive, const fs::path& staging_dir,
                                              const StagedDatabaseReady& on_database, const FreeSpace& free_space) {
  {
    std::FILE* probe = std::fopen(archive.c_str(), "rb");
    if (!probe) return AppError::filesystem(std::string("cannot open the backup: ") + std::strerror(errno));
    std::fclose(probe);
  }
  Zip z = PV_TRY(open_zip(archive));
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

  // The walk over the entries' names and sizes first: it reads only the
  // central directory. It stops at the first entry that is refused; the
  // entries before that one are still extracted, since a failure among them
  // comes first.
  std::vector<PlannedEntry> plan;
  std::optional<AppError> refused;
  std::set<std::string> seen;
  StagedNames staged(staging_dir);
  uint64_t total = 0;
  for (zip_int64_t i = 0; i < count && !refused; ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(z.get(), static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW, &st) != 0 ||
        !(st.valid & ZIP_STAT_NAME)) {
      refused = AppError::backup(zip_strerror(z.get()));
      break;
    }
    std::string name = st.name;
    for (char& ch : name)
      if (ch == '\\') ch = '/';
    if (name == kManifestEntry) {
      // Readers disagree on which of two manifests counts (this one reads the
      // first, others the last): an archive with two is refused.
      if (!seen.insert(name).second) {
        refused = unexpected_path();
        break;
      }
      continue;
    }
    const uint64_t size = (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
    total = __builtin_add_overflow(total, size, &total) ? UINT64_MAX : total;
    // Over the bound nothing is written at all, not even the entries before
    // this one: the sizes come from the central directory, known up front.
    if (total > kMaxArchiveBytes) return AppError::backup("backup resources exceed the supported limit");
    auto it = listed.find(name);
    if ((!name.empty() && name.back() == '/') || !safe_archive_name(name) || it == listed.end() ||
        !seen.insert(name).second) {
      refused = unexpected_path();
      break;
    }
    if (auto why = staged.add(name)) {
      refused = std::move(*why);
      break;
    }
    // The manifest's size must be the one the headers declare: extraction
    // writes no more than the headers' size, and the free space is judged by it.
    if (!(st.valid & ZIP_STAT_SIZE) || size != it->second->byte_size) {
      refused = checksum_failed();
      break;
    }
    plan.push_back({static_cast<zip_uint64_t>(i), std::move(name), it->second});
  }

  // What the planned entries will take, refused before anything is written
  // when the staging directory's file system cannot hold it with room to spare.
  uint64_t planned = 0;
  for (const auto& e : plan) planned += e.expected->byte_size;  // at most 4 GiB, see above
  const uint64_t available = PV_TRY(free_space(staging_dir));
  if (planned > 0 && (available < kSpaceMargin || planned > (available - kSpaceMargin) / 11 * 10))
    // Staging lives on the data folder's disk: said as that disk being full,
    // with what the staging needs, as every other full disk is.
    return disk_full_error(DiskPlace::DataFolder, planned + planned / 10 + kSpaceMargin);

  // Entries go to the threads in archive order, so the database (second in
  // every archive this application writes) starts first. Once an entry has
  // failed, the entries after it are skipped: only an earlier failure could
  // still be reported instead.
  std::vector<std::optional<AppError>> failures(plan.size());
  std::atomic<size_t> next{0};
  std::atomic<size_t> first_failed{SIZE_MAX};
  auto fail_at = [&](size_t k, AppError e) {
    failures[k] = std::move(e);
    size_t cur = first_failed.load();
    while (k < cur && !first_failed.compare_exchange_weak(cur, k)) {
    }
  };
  auto worker = [&](zip_t* shared) {
    Zip own;
    for (size_t k; (k = next++) < plan.size();) {
      if (k > first_failed.load()) break;
      zip_t* handle = shared;
      if (!handle) {
        if (!own) {
          auto opened = open_zip(archive);
          if (!opened.ok()) {
            fail_at(k, opened.error());
            continue;
          }
          own = std::move(opened).value();
        }
        handle = own.get();
      }
      auto r = extract_verified(handle, plan[k], staging_dir);
      if (!r.ok()) {
        fail_at(k, r.error());
      } else if (plan[k].name == kDatabaseEntry && on_database) {
        on_database(staging_dir / kDatabaseEntry);
      }
    }
  };
  const size_t threads = std::min<size_t>(plan.size(), std::max(1u, std::thread::hardware_concurrency()));
  std::vector<std::thread> pool;
  for (size_t t = 1; t < threads; ++t) pool.emplace_back(worker, nullptr);
  worker(z.get());
  for (auto& t : pool) t.join();

  for (auto& f : failures)
    if (f) return std::move(*f);
  if (refused) return std::move(*refused);
  if (seen.size() != manifest.files.size() + 1) return AppError::backup("backup archive is incomplete");
  return ExtractedArchive{std::move(manifest), staging_dir / kDatabaseEntry};
}

}  // namespace portability
