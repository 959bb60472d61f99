#pragma once
#include <string>
#include <vector>

#include "application/core/app_state.h"
#include "application/templates/template_types.h"
#include "common/result.h"

// Message templates and reusable attachments. A plain service over AppState:
// every operation takes the connection lock itself, checks its input before
// taking it, and writes a template with its audit row in one transaction.
// Only the kind "template" is served; quick replies are retired data.
namespace TemplateService {

// Validates and inserts or updates one template, writes "message_template.saved"
// and returns the stored row. The caller's review status is stored as given
// (the save command forces "draft"; submission passes WhatsApp's).
Result<ReplyTemplateDto> save(AppState& state, SaveReplyTemplateInput input);
// One template by id, archived ones included.
Result<ReplyTemplateDto> get(AppState& state, const std::string& kind, const std::string& id);

Result<ReplyTemplatePage> list(AppState& state, const ReplyTemplateQuery& query);
Result<ReplyTemplateDto> archive(AppState& state, const ReplyTemplateActionInput& input);
// The local deletion; reached through the WhatsApp-side deletion, which calls
// it after its own steps.
Result<void> delete_template(AppState& state, const ReplyTemplateActionInput& input);

Result<ReplyTemplatePreviewDto> preview(AppState& state, const PreviewReplyTemplateInput& input);

Result<ReusableAttachmentDto> register_attachment(AppState& state, const RegisterReusableAttachmentInput& input);
// The newest 100 active attachments, newest first.
Result<std::vector<ReusableAttachmentDto>> list_attachments(AppState& state);

// Field checks shared with the WhatsApp template operations.
Result<void> validate_id(const std::string& id);  // trimmed non-empty, at most 100 characters
Result<void> validate_review_status(const std::string& status);
Result<void> validate_language(const std::string& language);  // trimmed, one of the 111 codes
// The attachment id passes the identifier rule and names an active attachment
// (NOT_FOUND otherwise); on a connection the caller holds.
Result<void> validate_attachment_exists(Connection& c, const std::string& attachment_id);

// The template service's audit row ('local_user', summary '{}') inside the
// caller's transaction.
void insert_audit(Connection& c, const std::string& event_type, const std::string& entity_type,
                  const std::string& entity_id, int64_t at);

}  // namespace TemplateService
