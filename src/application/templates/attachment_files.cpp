/*
 * Opens stored attachment files so that no path can leave the attachments directory. The relative
 * path is checked as text first. It is then walked with openat from a descriptor of the root, with
 * O_NOFOLLOW on each step, so a symlink at any step is refused. The final entry must be a regular
 * file whose size matches the stored size. AttachmentFile owns one descriptor and closes it on
 * destruction or move assignment.
 */
#include "application/templates/attachment_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "application/templates/template_rows.h"
#include "common/unicode_text.h"

namespace templates {

namespace {

AppError outside() { return AppError::validation("attachment path must remain inside controlled storage"); }

// Splits on '/' and drops empty parts, so "a//b/" gives "a" and "b".
std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i <= path.size()) {
    size_t slash = path.find('/', i);
    if (slash == std::string_view::npos) slash = path.size();
    if (slash > i) out.push_back(path.substr(i, slash - i));
    i = slash + 1;
  }
  return out;
}

}  // namespace

bool is_safe_relative_attachment_path(std::string_view path) {
  if (path.empty() || path.front() == '/') return false;
  if (path.find('\\') != std::string_view::npos || path.find(':') != std::string_view::npos) return false;
  auto parts = components(path);
  // Rejects a path whose first component is ".", such as "./a". An inner ".", as in "a/./b",
  // passes and is dropped when the file is opened.
  if (!parts.empty() && parts.front() == "." && path.substr(0, 1) == ".") return false;
  for (auto p : parts)
    if (p == "..") return false;
  return true;
}

AttachmentFile::~AttachmentFile() {
  if (fd_ >= 0) ::close(fd_);
}

// Closes its own descriptor before taking the other's. Self-assignment changes nothing.
AttachmentFile& AttachmentFile::operator=(AttachmentFile&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = o.fd_;
    o.fd_ = -1;
  }
  return *this;
}

// Reads from offset 0 with pread, so it does not depend on the descriptor's file position. EINTR
// is retried. The size is checked after each chunk: with a limit of 100, a file that has grown to
// 101 bytes fails.
Result<std::string> AttachmentFile::read_all(uint64_t limit) const {
  if (fd_ < 0) return AppError::filesystem("the attachment is not open");
  std::string out;
  char buf[65536];
  off_t at = 0;
  while (true) {
    ssize_t n = ::pread(fd_, buf, sizeof buf, at);
    if (n < 0) {
      if (errno == EINTR) continue;
      return AppError::filesystem(std::strerror(errno));
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
    at += n;
    if (out.size() > limit) return AppError::validation("the attachment size changed after it was imported");
  }
  return out;
}

Result<AttachmentFile> open_managed_attachment(const std::filesystem::path& root, std::string_view rel,
                                               std::optional<uint64_t> expected_size) {
  if (!is_safe_relative_attachment_path(rel)) return outside();
  std::vector<std::string> parts;
  for (auto p : components(rel))
    if (p != ".") parts.emplace_back(p);
  // A path such as "." has no parts left after filtering, so it is refused.
  if (parts.empty()) return outside();
  int dir = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return AppError::filesystem(std::string("attachments root: ") + std::strerror(errno));
  AttachmentFile dir_guard(dir);
  // Every part except the last must be a real directory. Reassigning dir_guard closes the previous
  // directory. ELOOP and ENOTDIR mean a symlink or a non-directory, which are both reported as
  // outside storage.
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    int next = ::openat(dir_guard.fd(), parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) {
      int e = errno;
      if (e == ELOOP || e == ENOTDIR) return outside();
      return AppError::filesystem(std::strerror(e));
    }
    dir_guard = AttachmentFile(next);
  }
  // O_NONBLOCK keeps the open from hanging on a FIFO. Such files are then refused by the
  // regular-file check.
  int fd = ::openat(dir_guard.fd(), parts.back().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    int e = errno;
    if (e == ELOOP) return outside();
    return AppError::filesystem(std::strerror(e));
  }
  AttachmentFile file(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return AppError::filesystem(std::strerror(errno));
  if (!S_ISREG(st.st_mode)) return outside();
  // Reads block normally from here on.
  int flags = ::fcntl(fd, F_GETFL);
  // If fcntl fails, the descriptor stays non-blocking and no error is raised.
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  // Only checked when a size is given.
  if (expected_size && static_cast<uint64_t>(st.st_size) != *expected_size)
    return AppError::validation("the attachment size changed after it was imported");
  return file;
}

}  // namespace templates

namespace TemplateService {

Result<templates::OpenedAttachment> open_attachment_for_upload(AppState& state, const std::string& attachment_id) {
  // Rejects a blank id or one longer than 100 as measured by count_chars.
  if (is_blank(attachment_id) || count_chars(attachment_id) > 100)
    return AppError::validation("invalid attachment identifier");
  auto row = PV_TRY(state.db.read([&](Connection& c) -> Result<templates::OpenedAttachment> {
    auto st = c.cached(
        "SELECT id,original_filename,mime_type,byte_size,kind,created_at,safe_relative_path FROM reusable_attachments "
        "WHERE id=?1 AND workspace_id='local'");
    st.bind(1, attachment_id);
    if (!st.step()) return AppError::not_found();
    templates::OpenedAttachment o;
    o.record = templates::map_attachment_row(st, 0);
    o.safe_relative_path = st.text(6);
    // A negative stored size is treated as 0.
    o.byte_size = o.record.byte_size < 0 ? 0 : static_cast<uint64_t>(o.record.byte_size);
    return o;
  }));
  // Passes the stored size, so a file whose size differs from the record is refused.
  row.file = PV_TRY(templates::open_managed_attachment(state.paths.attachments_dir(), row.safe_relative_path,
                                                       row.byte_size));
  return row;
}

}  // namespace TemplateService
