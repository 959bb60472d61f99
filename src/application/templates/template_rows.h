#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "application/templates/template_types.h"
#include "common/result.h"
#include "infrastructure/database/sqlite.h"

// Reading message-template and reusable-attachment rows. Every read of
// templates selects kTemplateColumns (25 columns, in the order map_item reads
// them) from message_templates r left-joined with reusable_attachments a.
namespace templates {

inline constexpr std::string_view kTemplateColumns =
    "r.id,r.name,NULL,r.category,r.body,r.variables_json,r.missing_value_behavior,1,r.created_at,r.updated_at,"
    "r.archived_at,a.id,a.original_filename,a.mime_type,a.byte_size,a.kind,a.created_at,r.review_status,"
    "r.language_code,r.meta_config_json,r.account_id,r.meta_template_id,r.meta_status,r.meta_synced_at,"
    "r.meta_source";
inline constexpr std::string_view kTemplateFrom =
    " FROM message_templates r LEFT JOIN reusable_attachments a ON a.id=r.attachment_id ";

// "SELECT <columns> FROM ... " ready for a WHERE clause.
std::string template_select();

// One row of kTemplateColumns as the record, `kind` copied in. A stored
// variable list that is not an array of strings, or a configuration that is
// not JSON, is a DATABASE_ERROR.
Result<ReplyTemplateDto> map_item(const Statement& row, const std::string& kind);

// The attachment record from six columns starting at `first` (id,
// original_filename, mime_type, byte_size, kind, created_at).
ReusableAttachmentDto map_attachment_row(const Statement& row, int first = 0);

// One template by id (archived ones included) on a connection the caller
// holds; nullopt when there is none. Throws AppFailure for an unreadable row.
std::optional<ReplyTemplateDto> find_template(Connection& c, const std::string& id);

}  // namespace templates
