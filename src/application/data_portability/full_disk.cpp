/*
 * Turns a no-space error from a portability job or a restore preflight into an error that names
 * the full folder and the room needed, using disk_space::place_among. An error that already names
 * a full disk, or that is not a no-space error, is returned untouched. For jobs, the need is
 * estimated from the database and resources; for a preflight, it is estimated from the archive.
 */
#include "application/data_portability/full_disk.h"

#include <zip.h>

#include <algorithm>

#include "application/core/disk_space.h"
#include "application/backup_crypto/backup_crypto.h"
#include "application/data_portability/payloads.h"

namespace fs = std::filesystem;

namespace portability {

AppError place_full_disk(const AppState& state, const std::string& job_type, const std::string& payload_json,
                         AppError e) {
  if (names_full_disk(e) || !disk_space::is_no_space(e)) return e;
  const fs::path& data = state.paths.data_dir;
  // The need is the database file plus the resources folder, or kDatabaseWriteBytes if that is
  // larger. For example, a 40 MB database and 200 MB of resources give 240 MB when that exceeds
  // kDatabaseWriteBytes.
  const uint64_t book = std::max(disk_space::kDatabaseWriteBytes,
                                 disk_space::size_of(data / "parlivo.db") + disk_space::size_of(data / "resources"));
  std::vector<disk_space::Folder> folders;
  std::string target;
  if (job_type == "backup") {
    // A payload that does not parse leaves target empty. In that case only the data folder, and
    // for a backup the cache folder, are considered.
    if (auto p = read_backup_payload(payload_json)) target = p->output_path;
  } else if (job_type == "data_export") {
    if (auto p = read_export_payload(payload_json)) target = p->output_path;
  }
  // The destination's parent folder is the one checked, because the output file itself does not
  // exist yet.
  if (!target.empty()) folders.push_back({DiskPlace::Target, fs::path(target).parent_path()});
  folders.push_back({DiskPlace::DataFolder, data});
  // Only a backup keeps working copies in the cache.
  if (job_type == "backup") folders.push_back({DiskPlace::CacheFolder, state.paths.cache_dir});
  return disk_space::place_among(std::move(e), folders, book);
}

namespace {

// The bytes of a plain archive's entries unpacked; none when it cannot be read.
std::optional<uint64_t> unpacked_bytes(const std::string& archive_path) {
  // Entries whose size libzip cannot report are skipped, so the total can fall short. The archive
  // is opened read-only and discarded without writing.
  int err = 0;
  zip_t* z = zip_open(archive_path.c_str(), ZIP_RDONLY, &err);
  if (!z) return std::nullopt;
  uint64_t total = 0;
  const zip_int64_t n = zip_get_num_entries(z, 0);
  for (zip_int64_t i = 0; i < n; ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(z, static_cast<zip_uint64_t>(i), 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE)) total += st.size;
  }
  zip_discard(z);
  return total;
}

}  // namespace

AppError place_preflight_full_disk(const AppState& state, const std::string& archive_path, AppError e) {
  if (names_full_disk(e) || !disk_space::is_no_space(e)) return e;
  std::error_code ec;
  const uint64_t archive = fs::file_size(archive_path, ec);
  const auto sealed = backup_crypto::is_encrypted_archive(archive_path);
  const bool encrypted = sealed.ok() && sealed.value();
  // An encrypted archive is counted at twice its size: the decrypted copy plus its unpacked files,
  // taken to be the same size again. A plain archive needs its unpacked total, or its own size if
  // the zip cannot be opened.
  uint64_t need = encrypted ? 2 * archive : unpacked_bytes(archive_path).value_or(archive);
  need = std::max(need, disk_space::kDatabaseWriteBytes);
  return disk_space::place_among(std::move(e), {{DiskPlace::DataFolder, state.paths.data_dir}}, need);
}

}  // namespace portability
