/*
 * Imports a file the user picked into managed storage. import_attachment_file checks the path, the
 * name and the extension against kTypes, and measures the file. It then copies the file through
 * copy_bytes into a ".part" sibling in the "templates" folder under the attachments root, renames
 * it to "<uuid>.<ext>", and registers the row through TemplateService::register_attachment. A step
 * that fails after the copy began removes the file it had written. attachment_extensions serves
 * the same kTypes table to the dialog, so one table decides the accepted extensions, MIME types
 * and kinds.
 */
#include "application/templates/attachment_import.h"

#include <fstream>

#include "application/templates/template_service.h"
#include "common/text_rules.h"
#include "common/uuid.h"

namespace fs = std::filesystem;

namespace templates {

namespace {

// One accepted extension (lower case, without the dot), its MIME type, and the kind
// register_attachment accepts: image, video, voice or document.
struct AttachmentType {
  const char* extension;
  const char* mime;
  const char* kind;
};

// Compared exactly with the lower-cased extension, so "jpg" and "jpeg" both give image/jpeg. The
// order here is also the order attachment_extensions returns.
constexpr AttachmentType kTypes[] = {
    {"jpg", "image/jpeg", "image"},
    {"jpeg", "image/jpeg", "image"},
    {"png", "image/png", "image"},
    {"webp", "image/webp", "image"},
    {"mp4", "video/mp4", "video"},
    {"3gp", "video/3gpp", "video"},
    {"aac", "audio/aac", "voice"},
    {"mp3", "audio/mpeg", "voice"},
    {"m4a", "audio/mp4", "voice"},
    {"ogg", "audio/ogg", "voice"},
    {"amr", "audio/amr", "voice"},
    {"pdf", "application/pdf", "document"},
    {"txt", "text/plain", "document"},
    {"doc", "application/msword", "document"},
    {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document", "document"},
    {"xls", "application/vnd.ms-excel", "document"},
    {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", "document"},
    {"ppt", "application/vnd.ms-powerpoint", "document"},
    {"pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation", "document"},
};

// 100 × 1024 × 1024 bytes, the same upper bound register_attachment enforces on byte_size.
constexpr uint64_t kMaxBytes = 104857600;

// Copies src to dst; the number of bytes written.
Result<uint64_t> copy_bytes(const fs::path& src, const fs::path& dst) {
  std::ifstream in(src, std::ios::binary);
  if (!in) return AppError::filesystem("cannot open the chosen attachment");
  std::ofstream out(dst, std::ios::binary | std::ios::trunc);
  if (!out) return AppError::filesystem("cannot create the attachment copy");
  // A 64 KiB buffer. A short final read still delivers its gcount bytes before the stream reports
  // end of file.
  std::vector<char> buf(1 << 16);
  uint64_t total = 0;
  while (in) {
    in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
    std::streamsize n = in.gcount();
    // gcount is 0 when the end fell exactly on a chunk boundary, so the loop stops without an
    // empty write.
    if (n <= 0) break;
    out.write(buf.data(), n);
    if (!out) return AppError::filesystem("cannot write the attachment copy");
    total += static_cast<uint64_t>(n);
    // A file that grows while it is copied is not the file that was measured.
    if (total > kMaxBytes) break;
  }
  // End of file sets eofbit and failbit, which end the loop normally; only badbit counts as a read
  // failure.
  if (in.bad()) return AppError::filesystem("cannot read the chosen attachment");
  // Flushing before the last check makes a buffered write failure show here, not only when the
  // stream is destroyed.
  out.flush();
  if (!out) return AppError::filesystem("cannot write the attachment copy");
  // A total above kMaxBytes, or one that differs from the measured size, is left for the caller to
  // reject.
  return total;
}

}  // namespace

// Built once from kTypes on first use (function-local static) and returned by reference for the
// rest of the program.
const std::vector<std::string>& attachment_extensions() {
  static const std::vector<std::string> list = [] {
    std::vector<std::string> v;
    for (const auto& t : kTypes) v.emplace_back(t.extension);
    return v;
  }();
  return list;
}

Result<ReusableAttachmentDto> import_attachment_file(AppState& state, const fs::path& chosen) {
  if (chosen.empty() || !chosen.is_absolute())
    return AppError::validation("the selected attachment is not a readable local file");
  std::error_code ec;
  // The error-code overload reports failure as false, and it follows symbolic links, so a link to
  // a regular file passes.
  if (!fs::is_regular_file(chosen, ec)) return AppError::validation("the selected attachment is not a file");
  std::string file_name = chosen.filename().string();
  if (!text::is_valid_utf8(file_name)) return AppError::validation("the attachment file name is not valid Unicode");
  // rfind takes the last dot. "report.final.PDF" gives "PDF", lowered to "pdf"; a name with no
  // dot, or only a leading one such as ".pdf", is refused.
  size_t dot = file_name.rfind('.');
  if (dot == std::string::npos || dot == 0)
    return AppError::validation("the attachment requires a supported extension");
  std::string extension = text::ascii_lower(file_name.substr(dot + 1));
  const AttachmentType* type = nullptr;
  for (const auto& t : kTypes)
    if (extension == t.extension) type = &t;
  if (!type) return AppError::validation("the attachment type is not supported");
  uint64_t size = fs::file_size(chosen, ec);
  if (ec) return AppError::filesystem(ec.message());
  // Empty files are refused as well as files above kMaxBytes.
  if (size < 1 || size > kMaxBytes) return AppError::validation("the attachment must be between 1 byte and 100 MB");
  if (state.paths.data_dir.empty()) return AppError::internal("the application data directory is unknown");
  fs::path folder = state.paths.attachments_dir() / "templates";
  fs::create_directories(folder, ec);
  if (ec) return AppError::filesystem(ec.message());
  // A new UUID v7 name keeps imports of files with the same name apart; the user's file name
  // survives only in the row.
  std::string target_name = new_uuid_v7() + "." + extension;
  fs::path target = folder / target_name;
  // The copy goes to a ".part" name in the same folder and is renamed afterwards, so the final
  // name appears only once every byte is written.
  fs::path part = folder / (target_name + ".part");
  auto copied = copy_bytes(chosen, part);
  if (!copied.ok()) {
    fs::remove(part, ec);
    return copied.error();
  }
  // A file whose size changed between measuring and copying is refused, e.g. measured at 5000
  // bytes and copied at 5200.
  if (copied.value() != size) {
    fs::remove(part, ec);
    return AppError::filesystem("the attachment copy did not complete");
  }
  fs::rename(part, target, ec);
  if (ec) {
    // A separate error_code keeps the rename error in ec for the returned message.
    std::error_code ignored;
    fs::remove(part, ignored);
    return AppError::filesystem(ec.message());
  }
  // The stored path is relative to the attachments root; register_attachment checks it again
  // against the stored-path rule.
  RegisterReusableAttachmentInput in{file_name, "templates/" + target_name, type->mime, type->kind, size};
  auto registered = TemplateService::register_attachment(state, in);
  // A failed registration removes the copied file, so no file stays without a row.
  if (!registered.ok()) fs::remove(target, ec);
  return registered;
}

}  // namespace templates
