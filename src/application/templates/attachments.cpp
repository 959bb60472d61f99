// Reusable attachments: registering a file already copied into managed
// storage, and the list of the newest ones.
#include "application/templates/attachment_files.h"
#include "application/templates/template_rows.h"
#include "application/templates/template_service.h"
#include "common/unicode_text.h"
#include "common/uuid.h"

namespace TemplateService {

namespace {
// Column order that map_attachment_row reads from index 0. The lookup after an insert and the list
// both use it, so both build the DTO the same way.
constexpr std::string_view kAttachmentColumns = "id,original_filename,mime_type,byte_size,kind,created_at";
}

// The name must be 1 to 255 characters, counted as characters rather than bytes. The path is
// checked against the stored-path rule even when the importer built it.
Result<ReusableAttachmentDto> register_attachment(AppState& state, const RegisterReusableAttachmentInput& in) {
  if (is_blank(in.original_filename) || count_chars(in.original_filename) > 255)
    return AppError::validation("invalid attachment file name");
  if (!templates::is_safe_relative_attachment_path(in.safe_relative_path))
    return AppError::validation("attachment path must remain inside controlled storage");
  bool kind_ok = in.kind == "image" || in.kind == "video" || in.kind == "document" || in.kind == "voice";
  // byte_size must be from 1 to 104857600, kind one of the four accepted kinds, and the MIME type
  // non-blank and at most 120 characters.
  if (in.byte_size < 1 || in.byte_size > 104857600 || !kind_ok || is_blank(in.mime_type) ||
      count_chars(in.mime_type) > 120)
    return AppError::validation("invalid attachment metadata");
  std::string id = new_uuid_v7();
  int64_t now = state.now_ms();
  // The row and its audit entry are written in one transaction, so neither exists without the
  // other.
  PV_TRY_VOID(state.db.with([&](Connection& c) {
    Transaction tx(c);
    c.execute(
        "INSERT INTO reusable_attachments(id,workspace_id,original_filename,safe_relative_path,mime_type,byte_size,"
        "kind,created_at) VALUES(?1,'local',?2,?3,?4,?5,?6,?7)",
        id, in.original_filename, in.safe_relative_path, in.mime_type, static_cast<int64_t>(in.byte_size), in.kind,
        now);
    insert_audit(c, "reusable_attachment.imported", "reusable_attachment", id, now);
    tx.commit();
  }));
  // The row is read back so the caller gets the stored values, created_at included; NOT_FOUND if
  // it cannot be read.
  return state.db.with([&](Connection& c) -> Result<ReusableAttachmentDto> {
    auto st = c.prepare("SELECT " + std::string(kAttachmentColumns) +
                        " FROM reusable_attachments WHERE id=?1 AND workspace_id='local'");
    st.bind(1, id);
    if (!st.step()) return AppError::not_found();
    return templates::map_attachment_row(st, 0);
  });
}

// Newest first (created_at, then id, both descending), archived rows left out, at most 100 rows
// and no paging.
Result<std::vector<ReusableAttachmentDto>> list_attachments(AppState& state) {
  return state.db.read([&](Connection& c) {
    std::vector<ReusableAttachmentDto> out;
    auto st = c.cached("SELECT " + std::string(kAttachmentColumns) +
                       " FROM reusable_attachments WHERE workspace_id='local' AND archived_at IS NULL "
                       "ORDER BY created_at DESC,id DESC LIMIT 100");
    while (st.step()) out.push_back(templates::map_attachment_row(st, 0));
    return out;
  });
}

}  // namespace TemplateService
