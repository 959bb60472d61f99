#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "application/core/app_state.h"
#include "application/templates/template_types.h"
#include "common/result.h"

// The files of reusable attachments under the managed attachments root.
namespace templates {

// The stored-path rule: relative, no backslash or ":", only plain components
// (no "." first, no ".." anywhere; empty and interior "." components ignored).
bool is_safe_relative_attachment_path(std::string_view path);

// A file opened read-only; closed when released.
class AttachmentFile {
 public:
  AttachmentFile() = default;
  explicit AttachmentFile(int fd) : fd_(fd) {}
  ~AttachmentFile();
  AttachmentFile(AttachmentFile&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  AttachmentFile& operator=(AttachmentFile&& o) noexcept;
  AttachmentFile(const AttachmentFile&) = delete;
  AttachmentFile& operator=(const AttachmentFile&) = delete;
  int fd() const { return fd_; }
  // The whole file from its start (at most `limit` bytes; more is an error).
  Result<std::string> read_all(uint64_t limit = 104857600) const;

 private:
  int fd_ = -1;
};

// An attachment ready to be uploaded: its record, its stored path and the
// file, opened after checking that it lies inside the root.
struct OpenedAttachment {
  ReusableAttachmentDto record;
  std::string safe_relative_path;
  AttachmentFile file;
  uint64_t byte_size = 0;
};

// Opens `safe_relative_path` under `root` for reading. The path is checked
// again (a row restored from another database could name anything): it must
// follow the stored-path rule, and it is opened one component at a time below
// the root without following any symbolic link, so it cannot leave the root.
// It must be a regular file of `expected_size` bytes when that is given.
// VALIDATION_ERROR "attachment path must remain inside controlled storage" for
// a path that breaks the rule or meets a link; FILESYSTEM_ERROR when missing.
Result<AttachmentFile> open_managed_attachment(const std::filesystem::path& root, std::string_view safe_relative_path,
                                               std::optional<uint64_t> expected_size);

}  // namespace templates

namespace TemplateService {
// The attachment's row (archived ones included, as a template may keep one)
// and its file opened through open_managed_attachment under the app's
// attachments root: what delivery and template submission call before an upload.
Result<templates::OpenedAttachment> open_attachment_for_upload(AppState& state, const std::string& attachment_id);
}  // namespace TemplateService
