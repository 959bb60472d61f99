/*
 * Builds the shared template SELECT and turns one result row into a ReplyTemplateDto by fixed
 * column position, in the order kTemplateColumns lists them. find_template adds a WHERE on id and
 * workspace 'local', steps once, and maps the row through map_item. map_item hands the joined
 * attachment columns to map_attachment_row and parses the stored variables list and configuration
 * strictly. Any JSON that doesn't fit becomes a database error.
 */
#include "application/templates/template_rows.h"

namespace templates {

// kTemplateFrom begins and ends with a space, so a caller can append its WHERE clause directly.
std::string template_select() {
  std::string sql = "SELECT ";
  sql += kTemplateColumns;
  sql += kTemplateFrom;
  return sql;
}

ReusableAttachmentDto map_attachment_row(const Statement& row, int first) {
  ReusableAttachmentDto a;
  a.id = row.text(first);
  a.file_name = row.text(first + 1);
  a.mime_type = row.text(first + 2);
  a.byte_size = row.i64(first + 3);
  a.kind = row.text(first + 4);
  a.created_at = row.i64(first + 5);
  return a;
}

Result<ReplyTemplateDto> map_item(const Statement& row, const std::string& kind) {
  ReplyTemplateDto t;
  t.id = row.text(0);
  t.kind = kind;
  t.name = row.text(1);
  t.category = row.text(3);
  t.body = row.text(4);
  {
    std::string err;
    auto vars = parse_strict(row.text(5), &err);
    if (!vars || !vars->is_array()) return AppError::database("stored template variables are not a JSON array");
    for (const auto& v : *vars) {
      if (!v.is_string()) return AppError::database("stored template variables are not all texts");
      t.variables.push_back(v.get<std::string>());
    }
  }
  t.missing_value_behavior = row.text(6);
  t.created_at = row.i64(8);
  t.updated_at = row.i64(9);
  t.archived_at = row.opt_i64(10);
  // Column 11 is a.id, which is NULL when the left join found no attachment, so that one column
  // decides whether all six attachment columns are read. Columns 2 and 7 are constant placeholders
  // and are skipped.
  if (!row.is_null(11)) t.attachment = map_attachment_row(row, 11);
  t.review_status = row.text(17);
  t.language = row.text(18);
  {
    std::string err;
    auto cfg = parse_strict(row.text(19), &err);
    if (!cfg) return AppError::database("stored template configuration is not JSON");
    t.meta_template_config = std::move(*cfg);
  }
  t.account_id = row.opt_text(20);
  t.meta_template_id = row.opt_text(21);
  t.meta_status = row.opt_text(22);
  t.meta_synced_at = row.opt_i64(23);
  t.meta_source = row.text(24);
  return t;
}

std::optional<ReplyTemplateDto> find_template(Connection& c, const std::string& id) {
  auto st = c.cached(template_select() + "WHERE r.id=?1 AND r.workspace_id='local'");
  st.bind(1, id);
  if (!st.step()) return std::nullopt;
  // A row that fails to map throws through unwrap_or_fail rather than giving nullopt, so nullopt
  // means only that no row matched.
  return unwrap_or_fail(map_item(st, "template"));
}

}  // namespace templates
