/*
 * Totals the database file size and the bytes and count of regular files under the resources
 * directory next to it. The walk is iterative, depth first, and skips symbolic links. It stops as
 * soon as kResourceScanLimit files have been counted and marks the result as capped. Listing or
 * stat failures inside the tree become filesystem errors.
 */
#include <limits>
#include <vector>

#include "application/privacy/privacy_overview.h"
#include "application/privacy/retention.h"

namespace fs = std::filesystem;

namespace privacy {

Result<StorageSummaryDto> storage_summary(const fs::path& database_path) {
  StorageSummaryDto out;
  std::error_code ec;
  auto db_size = fs::file_size(database_path, ec);  // follows symbolic links
  // A missing or unreadable database file counts as 0 bytes, not as an error.
  out.database_bytes = ec ? 0 : db_size;

  // Depth first over an explicit stack; links are neither followed nor counted.
  std::vector<fs::path> pending{retention::resources_dir(database_path)};
  while (!pending.empty()) {
    fs::path dir = std::move(pending.back());
    pending.pop_back();
    ec.clear();
    fs::file_status dir_status = fs::status(dir, ec);
    // A directory that is gone, or a resources directory that was never created, adds nothing.
    if (ec || !fs::exists(dir_status)) continue;  // no metadata: nothing to count
    fs::directory_iterator it(dir, ec);
    if (ec) return AppError::filesystem("cannot list " + dir.string() + ": " + ec.message());
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      // An increment error ends the loop and is reported after it.
      if (ec) break;
      fs::file_status st = it->symlink_status(ec);
      if (ec) return AppError::filesystem("cannot read " + it->path().string() + ": " + ec.message());
      if (fs::is_directory(st)) {
        pending.push_back(it->path());
      } else if (fs::is_regular_file(st)) {
        uint64_t size = it->file_size(ec);
        if (ec) return AppError::filesystem("cannot read " + it->path().string() + ": " + ec.message());
        // Saturates at the uint64 maximum instead of wrapping.
        out.resource_bytes = size > std::numeric_limits<uint64_t>::max() - out.resource_bytes
                                 ? std::numeric_limits<uint64_t>::max()
                                 : out.resource_bytes + size;
        // Returns the partial totals at the limit; scan_capped tells the caller they are
        // incomplete.
        if (++out.resource_files == kResourceScanLimit) {
          out.scan_capped = true;
          return out;
        }
      }
    }
    if (ec) return AppError::filesystem("cannot list " + dir.string() + ": " + ec.message());
  }
  return out;
}

}  // namespace privacy
