#include "application/data_portability/archive_writer.h"

#include <fcntl.h>
#include <libdeflate.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "application/backup_crypto/backup_crypto.h"
#include "application/data_portability/archive_files.h"
#include "application/data_portability/block_deflate.h"
#include "application/data_portability/manifest.h"
#include "common/kill_point.h"
#include "application/data_portability/phase_timing.h"
#include "application/data_portability/precompressed_files.h"
#include "application/data_portability/portability_paths.h"
#include "application/data_portability/private_dir.h"
#include "application/data_portability/zip_stream.h"
#include "common/atomic_file.h"
#include "infrastructure/database/database.h"
#include "infrastructure/database/pinned_snapshot.h"

namespace fs = std::filesystem;

namespace portability {

namespace {

constexpr int kCompressionLevel = 6;
// The safety backup of a restore is written while every command waits, is
// read back only by this application's restore, and is never the user's
// export: the fastest level keeps that wait short.
constexpr int kSafetyCompressionLevel = 1;
constexpr uint16_t kDosDate = 0x0021;  // 1980-01-01
constexpr uint16_t kDosTime = 0x0000;
constexpr uint32_t kRegularFileMode = 0100644;

AppError fs_error(const std::error_code& ec) { return AppError::filesystem(ec.message()); }

std::function<void(uint64_t)>& read_hook() {
  static std::function<void(uint64_t)> hook;
  return hook;
}

// Copies the live main database into a new file with SQLite's online backup,
// 100 pages a step with no pause; busy or locked ends the copy. `reported`:
// the copy is read from a pinned snapshot, outside the lock.
Result<void> copy_database(Connection& live, const fs::path& target, bool reported = false) {
  sqlite3* dest = nullptr;
  int rc = sqlite3_open_v2(target.c_str(), &dest, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI |
                                                      SQLITE_OPEN_NOMUTEX, nullptr);
  std::unique_ptr<sqlite3, int (*)(sqlite3*)> dest_guard(dest, sqlite3_close_v2);
  if (rc != SQLITE_OK) return sqlite_error(rc, dest ? sqlite3_errmsg(dest) : "cannot open the backup copy");
  // The copy is a scratch file that the backup removes once the archive is
  // written: waiting for the disk to confirm each of its writes buys nothing,
  // and a copy flushed to the disk also takes longer to remove.
  rc = sqlite3_exec(dest, "PRAGMA synchronous = OFF", nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return sqlite_error(rc, sqlite3_errmsg(dest));
  sqlite3_backup* b = sqlite3_backup_init(dest, "main", live.raw(), "main");
  if (!b) return sqlite_error(sqlite3_errcode(dest), sqlite3_errmsg(dest));
  for (uint64_t pages = 0;; pages += 100) {
    if (auto& hook = read_hook(); reported && hook) hook(pages);
    rc = sqlite3_backup_step(b, 100);
    if (rc == SQLITE_DONE) break;
    if (rc == SQLITE_OK) continue;
    sqlite3_backup_finish(b);
    return sqlite_error(rc, sqlite3_errstr(rc));
  }
  rc = sqlite3_backup_finish(b);
  if (rc != SQLITE_OK) return sqlite_error(rc, sqlite3_errmsg(dest));
  return {};
}

// The database as the backup reads it: a snapshot pinned with the lock held
// only for its checkpoint, read in place when the file alone holds it and
// copied from it otherwise; or, where no snapshot can be pinned (no
// write-ahead log), a copy made while the lock is held. Either way the lock
// is not held while the database is read, compressed or hashed, unless the
// caller keeps it.
struct DatabaseRead {
  std::optional<PinnedSnapshot> snapshot;
  bool in_place = false;
  int64_t schema = 0;
};

Result<DatabaseRead> read_database(Database& db, std::unique_lock<std::mutex>* keep_lock,
                                   const Result<std::string>& db_file, const fs::path& db_copy,
                                   bool can_read_in_place) {
  DatabaseRead out;
  if (db_file.ok()) {
    if (auto opened = PinnedSnapshot::open(db_file.value()); opened.ok()) out.snapshot.emplace(std::move(opened).value());
  }
  {
    std::unique_lock<std::mutex> held = db.lock();
    Connection& writer = db.connection_unlocked();
    struct Keep {
      std::unique_lock<std::mutex>& held;
      std::unique_lock<std::mutex>* kept;
      ~Keep() {
        if (kept) *kept = std::move(held);
      }
    } keep{held, keep_lock};
    if (out.snapshot && !out.snapshot->pin(writer).ok()) out.snapshot.reset();
    if (!out.snapshot) {
      // Without a log to pin a view in, the copy is the view: the lock covers it.
      PV_TRY_VOID(copy_database(writer, db_copy));
      out.schema = PV_TRY(schema_version(writer));
      return out;
    }
  }
  PinnedSnapshot& snap = *out.snapshot;
  out.schema = PV_TRY(schema_version(snap.connection()));
  out.in_place = can_read_in_place && snap.file_holds_snapshot();
  if (!out.in_place) {
    PV_TRY_VOID(copy_database(snap.connection(), db_copy, true));
    out.snapshot.reset();  // the copy holds the view now: later commits may be checkpointed
  }
  return out;
}

// Copies a file into the entry begun last as stored Deflate blocks of at most
// 65,535 bytes, the last one final: a file that does not compress goes from
// where it lies into the archive once. The file must still be what was
// hashed and listed: its size and CRC-32 are in the entry's header already.
Result<void> copy_stored(ZipStreamWriter& zip, const fs::path& path, const CompressedPlace& place) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return AppError::filesystem(std::string("cannot open a file to back up: ") + std::strerror(errno));
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  constexpr size_t kChunk = kStoredBlockBytes * 16;
  const AppError changed = AppError::filesystem("a resource file changed while it was backed up");
  std::vector<unsigned char> chunk(kChunk);
  auto read_full = [&](unsigned char* out, size_t n) -> Result<size_t> {
    size_t got = 0;
    while (got < n) {
      const ssize_t r = ::read(fd, out + got, n - got);
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) return AppError::filesystem(std::string("cannot read a file to back up: ") + std::strerror(errno));
      if (r == 0) break;
      got += static_cast<size_t>(r);
    }
    return got;
  };
  uint32_t crc = 0;
  for (uint64_t at = 0;;) {
    const size_t take = static_cast<size_t>(std::min<uint64_t>(kChunk, place.size - at));
    if (PV_TRY(read_full(chunk.data(), take)) != take) return changed;
    const bool last = at + take == place.size;
    size_t done = 0;
    do {
      const size_t len = std::min(kStoredBlockBytes, take - done);
      const bool final_block = last && done + len == take;
      const unsigned char header[5] = {static_cast<unsigned char>(final_block ? 1 : 0),
                                       static_cast<unsigned char>(len & 0xff), static_cast<unsigned char>(len >> 8),
                                       static_cast<unsigned char>(~len & 0xff),
                                       static_cast<unsigned char>((~len >> 8) & 0xff)};
      PV_TRY_VOID(zip.write(header, 5));
      PV_TRY_VOID(zip.write(chunk.data() + done, len));
      done += len;
    } while (done < take);
    crc = libdeflate_crc32(crc, chunk.data(), take);
    at += take;
    if (last) break;
  }
  unsigned char more;
  if (PV_TRY(read_full(&more, 1)) != 0) return changed;
  if (crc != place.crc) return AppError::filesystem("a resource file changed while it was backed up");
  return {};
}

// Writes the archive front to back: the manifest, then every listed file in
// manifest order, each from where its compressed stream waits (`places`, in
// manifest order) or, stored, from the file itself (`sources`, the same order). A spool's part is given
// back to the file system once copied, so the spools shrink as the archive
// grows. Returns the archive's SHA-256, taken on the way out.
Result<std::string> write_archive(const fs::path& archive, const BackupManifest& manifest,
                                  const std::vector<CompressedPlace>& places, const std::vector<fs::path>& sources,
                                  int level) {
  auto zip = PV_TRY(ZipStreamWriter::create(archive, kDosTime, kDosDate, kRegularFileMode));
  const std::string pretty = manifest_pretty(manifest);
  const auto* text = reinterpret_cast<const unsigned char*>(pretty.data());
  PieceCompressor compressor(level);
  std::vector<unsigned char> deflated;
  if (!compressor.ready() || !compressor.compress(text, pretty.size(), true, deflated))
    return AppError::internal("cannot compress the manifest");
  PV_TRY_VOID(zip.begin_entry({kManifestEntry, libdeflate_crc32(0, text, pretty.size()), pretty.size(), deflated.size()}));
  PV_TRY_VOID(zip.write(deflated.data(), deflated.size()));
  PV_TRY_VOID(zip.end_entry());
  for (size_t i = 0; i < manifest.files.size(); ++i) {
    const ManifestFile& f = manifest.files[i];
    const CompressedPlace& place = places[i];
    PV_TRY_VOID(zip.begin_entry({f.path, place.crc, place.size, place.compressed_size}));
    if (place.fd >= 0) {
      PV_TRY_VOID(zip.copy_from(place.fd, place.offset, place.compressed_size));
      (void)::fallocate(place.fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, static_cast<off_t>(place.offset),
                        static_cast<off_t>(place.compressed_size));
    } else {
      PV_TRY_VOID(copy_stored(zip, sources[i], place));
    }
    PV_TRY_VOID(zip.end_entry());
  }
  return zip.finish();
}

}  // namespace

void set_database_read_hook_for_testing(std::function<void(uint64_t)> hook) { read_hook() = std::move(hook); }

fs::path temp_archive_path(const fs::path& output_path) { return with_extension(output_path, "xlqbackup.partial"); }

Result<std::string> database_path(Connection& c) {
  auto path = PV_TRY(guarded(c, [](Connection& conn) {
    auto p = conn.scalar_text("SELECT file FROM pragma_database_list WHERE name='main'");
    if (!p) throw DbError(SQLITE_ERROR, "the main database is not attached");
    return *p;
  }));
  if (path.empty()) return AppError::backup("database has no durable file path");
  return path;
}

Result<int64_t> schema_version(Connection& c) {
  return guarded(c, [](Connection& conn) { return conn.scalar("SELECT coalesce(max(version),0) FROM schema_migrations"); });
}

Result<void> create_backup(Database& db, const fs::path& output_path, const std::string& backup_type,
                           const std::string& record_id, const std::optional<std::string>& passphrase,
                           const Clock& clock, const fs::path& scratch_root, std::unique_lock<std::mutex>* keep_lock) {
  // The writer, under the lock for one short use unless it is kept.
  auto on_writer = [&](auto&& f) {
    return keep_lock && keep_lock->owns_lock() ? guarded(db.connection_unlocked(), f) : db.with(f);
  };
  PhaseTimer phases;
  const int level = backup_type == "safety" ? kSafetyCompressionLevel : kCompressionLevel;
  std::error_code ec;
  if (output_path.has_parent_path()) {
    fs::create_directories(output_path.parent_path(), ec);
    if (ec) return fs_error(ec);
  }
  // The database copy, the spool of resources compressed ahead and, for an
  // encrypted backup, the plain archive stay in a private folder of the
  // application that goes whatever happens: only the finished archive (or
  // its sealed container) is written at the destination the user chose.
  PrivateDir scratch(scratch_root / ("backup-" + record_id));
  PV_TRY_VOID(scratch.create());
  const fs::path& staging = scratch.path();
  AtomicFile out(output_path, temp_archive_path(output_path));

  const fs::path db_copy = staging / kDatabaseEntry;

  // The resources to list: their listing comes first so that they can be
  // hashed and compressed while the database is read or copied (on one
  // core). A failure of the listing is reported where the
  // listing stands among the steps: after the copy and the database's hash,
  // and after the failures of the files listed before it.
  std::vector<std::pair<fs::path, std::string>> items;
  std::optional<AppError> listing_error;
  auto db_file = on_writer([](Connection& c) { return database_path(c); });
  fs::path resources;
  if (!db_file.ok()) {
    listing_error = db_file.error();
  } else {
    const fs::path db = *db_file;
    resources = (db.has_parent_path() ? db.parent_path() : fs::path(".")) / "resources";
    if (fs::status(resources, ec).type() != fs::file_type::not_found && !ec) {
      auto files = bounded_files(resources);
      if (!files.ok()) listing_error = files.error();
      for (const fs::path& file : files.ok() ? *files : std::vector<fs::path>{}) {
        fs::path rel = file.lexically_relative(resources);
        if (rel.empty() || *rel.begin() == "..") {
          listing_error = AppError::backup("invalid resource path");
          break;
        }
        std::string name = path_text(rel);
        for (char& ch : name)
          if (ch == '\\') ch = '/';
        items.emplace_back(file, "resources/" + name);
      }
    }
  }
  // Nothing is compressed ahead for a backup that is refused for its size.
  uint64_t listed_total = 0;
  for (const auto& item : items) {
    std::error_code size_ec;
    const uint64_t n = fs::file_size(item.first, size_ec);
    if (!size_ec && __builtin_add_overflow(listed_total, n, &listed_total)) listed_total = UINT64_MAX;
  }
  // All cores but the one the database's reading keeps busy.
  Precompressor ahead;
  const bool compressing_ahead = !items.empty() && listed_total <= kMaxArchiveBytes;
  if (compressing_ahead) PV_TRY_VOID(ahead.start(staging, items, std::max(1u, deflate_threads() - 1), level));

  // The blocks of the compressed database, then those of the large
  // resources, go to a spool file that the archive write copies. The database
  // is read where it lies when it can be: a copy of a large file takes
  // seconds on one core.
  struct Spool {
    int fd;
    ~Spool() { close(); }
    void close() {
      if (fd >= 0) ::close(fd);
      fd = -1;
    }
  } spool{open_spool(staging)};
  if (spool.fd < 0) {
    ahead.cancel();
    return AppError::filesystem(std::string("cannot create the backup's spool file: ") + std::strerror(errno));
  }
  auto database = read_database(db, keep_lock, db_file, db_copy, true);
  if (!database.ok()) {
    ahead.cancel();
    return database.error();
  }
  const bool in_place = database->in_place;
  const int64_t schema = database->schema;
  phases.lap("backup: copy database, compress resources");

  // The database (or its copy) is read once: hashed for the manifest while
  // its blocks are compressed on all cores into the spool. A copy is then
  // removed on a thread of its own while the rest is written: freeing a large
  // file takes a while.
  DeflatePool pool(level, deflate_threads());
  std::vector<CompressedPlace> places;
  std::thread drop_copy;
  struct Join {
    std::thread& t;
    ~Join() {
      if (t.joinable()) t.join();
    }
  } join_drop{drop_copy};
  BackupManifest manifest;
  {
    auto spooled = [&] {
      if (!in_place) return hash_and_spool(db_copy, pool, spool.fd);
      const PinnedSnapshot& snap = *database->snapshot;
      return hash_and_spool(BlockReader([&snap](unsigned char* out, size_t n, uint64_t offset) {
                              if (auto& hook = read_hook()) hook(offset);
                              return snap.read_file(out, n, offset);
                            }),
                            pool, spool.fd);
    }();
    // The compressed database is in the spool: later commits may be checkpointed.
    database->snapshot.reset();
    if (!spooled.ok()) {
      ahead.cancel();
      return spooled.error();
    }
    places.push_back(spooled->place);
    manifest.files.push_back(ManifestFile{kDatabaseEntry, spooled->sha256, spooled->place.size});
    if (!in_place)
      drop_copy = std::thread([db_copy] {
        std::error_code ignore;
        fs::remove(db_copy, ignore);
      });
  }
  if (!compressing_ahead) {
    // Refused for its size, unless the files shrank since they were listed:
    // hashed first, as every backup's files are, then compressed after all.
    for (auto& h : manifest_files(items)) manifest.files.push_back(PV_TRY(std::move(h)));
    if (listing_error) return *listing_error;
    uint64_t total = 0;
    for (const auto& f : manifest.files) {
      if (__builtin_add_overflow(total, f.byte_size, &total) || total > kMaxArchiveBytes)
        return AppError::backup("backup resources exceed the supported limit");
    }
    manifest.files.resize(1);
    if (!items.empty()) PV_TRY_VOID(ahead.start(staging, items, deflate_threads(), level));
  }
  // The large resources, each read once on all cores, after the database.
  std::vector<std::optional<Result<SpooledFile>>> large(items.size());
  uint64_t spool_end = places[0].offset + places[0].compressed_size;
  for (size_t i = 0; i < items.size(); ++i) {
    if (!ahead.large(i)) continue;
    large[i] = hash_and_spool(items[i].first, pool, spool.fd, spool_end);
    if (large[i]->ok()) spool_end += (*large[i])->place.compressed_size;
  }
  auto hashed = ahead.finish();
  for (size_t i = 0; i < items.size(); ++i) {
    if (ahead.large(i)) {
      SpooledFile f = PV_TRY(std::move(*large[i]));
      manifest.files.push_back(ManifestFile{items[i].second, f.sha256, f.place.size});
      places.push_back(f.place);
    } else {
      manifest.files.push_back(PV_TRY(std::move(*hashed[i])));
      places.push_back(ahead.place(i));
    }
  }
  if (listing_error) return *listing_error;
  phases.lap("backup: hash database, wait for resources");
  manifest.created_at = clock.now_ms();
  manifest.schema_version = schema;

  uint64_t total = 0;
  for (const auto& f : manifest.files) {
    if (__builtin_add_overflow(total, f.byte_size, &total) || total > kMaxArchiveBytes)
      return AppError::backup("backup resources exceed the supported limit");
  }

  const fs::path plain = passphrase ? staging / "archive.zip" : out.temp_path();
  std::vector<fs::path> sources{db_copy};
  for (const auto& item : items) sources.push_back(item.first);
  const std::string plain_sha = PV_TRY(write_archive(plain, manifest, places, sources, level));
  // The spools' space goes before the archive is sealed into a second file.
  spool.close();
  ahead.close_spools();
  phases.lap("backup: write zip");
  std::string sha = plain_sha;
  if (passphrase) {
    // The plain archive is a working copy removed right after: sealing hands
    // its space back chunk by chunk, so the backup needs room for one archive.
    PV_TRY_VOID(backup_crypto::encrypt_archive(plain, out.temp_path(), *passphrase,
                                               backup_crypto::PlainSource::Release));
    remove_quietly(plain);
    // The container is hashed for its record while it is flushed to the disk
    // and moved into place: the same bytes, read from memory while the flush
    // writes them out. It is opened first, before it is moved.
    std::FILE* finished = std::fopen(out.temp_path().c_str(), "rb");
    if (!finished) return AppError::filesystem(std::string("cannot open a file to hash: ") + std::strerror(errno));
    auto hashing = std::async(std::launch::async, [finished] { return file_sha256(finished); });
    auto committed = out.commit();
    auto hashed_container = hashing.get();
    PV_TRY_VOID(committed);
    sha = PV_TRY(std::move(hashed_container));
  } else {
    PV_TRY_VOID(out.commit());
  }
  kill_point("backup-archive-in-place");

  phases.lap("backup: seal or rename");
  const uint64_t size = fs::file_size(output_path, ec);
  if (ec) return fs_error(ec);
  const int64_t done = clock.now_ms();
  const std::string compact = manifest_compact(manifest);
  PV_TRY_VOID(on_writer([&](Connection& c) {
    c.execute(
        "UPDATE backup_records SET status='completed',sha256=?1,byte_size=?2,manifest_json=?3,completed_at=?4 "
        "WHERE id=?5",
        sha, static_cast<int64_t>(size), compact, done, record_id);
    if (backup_type == "safety") {
      c.execute(
          "INSERT OR IGNORE INTO backup_records(id,job_id,format_version,schema_version,safe_relative_path,sha256,"
          "byte_size,status,created_at,backup_type,manifest_json,completed_at,encrypted) "
          "VALUES(?1,NULL,1,?2,?3,?4,?5,'completed',?6,'safety',?7,?6,0)",
          record_id, manifest.schema_version, path_text(output_path), sha, static_cast<int64_t>(size), done, compact);
    }
  }));
  phases.lap("backup: hash archive, record");
  // The private folder itself goes when `scratch` does.
  if (drop_copy.joinable()) drop_copy.join();
  phases.lap("backup: remove database copy");
  return {};
}

}  // namespace portability
