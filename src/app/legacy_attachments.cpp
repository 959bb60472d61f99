/*
 * Merges a legacy attachment tree into the managed one, recursing into real directories and moving
 * each file by rename. When a same-named entry already exists at the target, the two are compared
 * byte for byte: an identical legacy file is deleted and the managed copy kept, while a differing
 * one stops the merge with an error.
 */
#include "app/legacy_attachments.h"

#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

namespace {

AppError fs_error(const std::error_code& ec) { return AppError::filesystem(ec.message()); }

// True when both files hold the same bytes; compares in blocks.
Result<bool> same_content(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  auto sa = fs::file_size(a, ec);
  if (ec) return fs_error(ec);
  auto sb = fs::file_size(b, ec);
  if (ec) return fs_error(ec);
  // Different sizes settle the answer without reading either file.
  if (sa != sb) return false;
  std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
  if (!fa || !fb) return AppError::filesystem("an attachment could not be read");
  char ba[65536], bb[65536];
  while (fa && fb) {
    fa.read(ba, sizeof ba);
    fb.read(bb, sizeof bb);
    // Unequal read counts mean the streams ended at different places, so the files are treated as
    // different.
    if (fa.gcount() != fb.gcount()) return false;
    if (!std::equal(ba, ba + fa.gcount(), bb)) return false;
  }
  // bad() tells a read failure apart from the normal end of file that stopped the loop.
  if (fa.bad() || fb.bad()) return AppError::filesystem("an attachment could not be read");
  return true;
}

}  // namespace

Result<void> move_legacy_tree(const fs::path& source, const fs::path& target) {
  std::error_code ec;
  fs::create_directories(target, ec);
  if (ec) return fs_error(ec);
  fs::directory_iterator it(source, ec);
  if (ec) return fs_error(ec);
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return fs_error(ec);
    const fs::path entry = it->path();
    const fs::path t = target / entry.filename();
    bool is_dir = it->is_directory(ec);
    if (ec) return fs_error(ec);
    // A symlink to a directory is not recursed into; it falls through and is moved or compared
    // like a file.
    if (is_dir && !it->is_symlink()) {
      PV_TRY_VOID(move_legacy_tree(entry, t));
      fs::remove(entry, ec);
      if (ec) return fs_error(ec);
      continue;
    }
    // symlink_status counts a dangling link at the target as existing, so the rename never
    // replaces it.
    if (!fs::exists(fs::symlink_status(t, ec))) {
      fs::rename(entry, t, ec);
      if (ec) return fs_error(ec);
      continue;
    }
    if (!PV_TRY(same_content(entry, t)))
      return AppError::filesystem("legacy attachment conflicts with managed backup storage");
    fs::remove(entry, ec);  // the managed copy stays
    if (ec) return fs_error(ec);
  }
  if (ec) return fs_error(ec);
  return {};
}

Result<void> migrate_legacy_attachment_root(const fs::path& data_dir) {
  std::error_code ec;
  const fs::path legacy = data_dir / "attachments";
  // An absent legacy root, or an error while probing it, means there is nothing to migrate.
  if (!fs::exists(fs::symlink_status(legacy, ec)) || ec) return {};
  const fs::path managed = data_dir / "resources" / "attachments";
  if (!fs::exists(fs::symlink_status(managed, ec))) {
    fs::create_directories(managed.parent_path(), ec);
    if (ec) return fs_error(ec);
    fs::rename(legacy, managed, ec);
    if (ec) return fs_error(ec);
    return {};
  }
  // Each source directory is removed only after its subtree has been merged, so removal sees an
  // emptied folder.
  PV_TRY_VOID(move_legacy_tree(legacy, managed));
  fs::remove(legacy, ec);
  if (ec) return fs_error(ec);
  return {};
}
