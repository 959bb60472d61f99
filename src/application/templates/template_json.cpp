/*
 * Turns the template DTOs into camelCase ojson for callers. Optional members become JSON null
 * through or_null, and the page form adds its category list to what page_json builds.
 */
#include "application/templates/template_types.h"
#include "common/page_json.h"

namespace {
ojson text_list(const std::vector<std::string>& v) {
  ojson out = ojson::array();
  for (const auto& s : v) out.push_back(s);
  return out;
}
}  // namespace

ojson to_json(const ReusableAttachmentDto& a) {
  return ojson{{"id", a.id},         {"fileName", a.file_name}, {"mimeType", a.mime_type},
               {"byteSize", a.byte_size}, {"kind", a.kind},          {"createdAt", a.created_at}};
}

ojson to_json(const ReplyTemplateDto& t) {
  ojson j = ojson::object();
  j["id"] = t.id;
  j["kind"] = t.kind;
  j["name"] = t.name;
  // shortcut is always null and isActive always true here; neither comes from the DTO.
  j["shortcut"] = nullptr;
  j["category"] = t.category;
  j["body"] = t.body;
  j["variables"] = text_list(t.variables);
  j["missingValueBehavior"] = t.missing_value_behavior;
  // The attachment appears as a nested attachment object, or null when the template has none.
  j["attachment"] = t.attachment ? to_json(*t.attachment) : ojson(nullptr);
  j["isActive"] = true;
  j["reviewStatus"] = t.review_status;
  j["language"] = t.language;
  j["metaTemplateConfig"] = t.meta_template_config;
  j["accountId"] = or_null(t.account_id);
  j["metaTemplateId"] = or_null(t.meta_template_id);
  j["metaStatus"] = or_null(t.meta_status);
  j["metaSyncedAt"] = or_null(t.meta_synced_at);
  j["metaSource"] = t.meta_source;
  j["createdAt"] = t.created_at;
  j["updatedAt"] = t.updated_at;
  j["archivedAt"] = or_null(t.archived_at);
  return j;
}

ojson to_json(const ReplyTemplatePage& p) {
  ojson j = page_json(p);
  j["categories"] = text_list(p.categories);
  return j;
}

// Each list keeps the order of the DTO's vector.
ojson to_json(const ReplyTemplatePreviewDto& p) {
  ojson j = ojson::object();
  j["renderedText"] = p.rendered_text;
  j["variables"] = text_list(p.variables);
  j["missingVariables"] = text_list(p.missing_variables);
  j["unknownVariables"] = text_list(p.unknown_variables);
  j["blockReasons"] = text_list(p.block_reasons);
  j["attachmentSupported"] = p.attachment_supported;
  j["canUse"] = p.can_use;
  return j;
}
