// Message templates and reusable attachments: saving, listing, archiving and
// previewing templates, and importing and listing attachments.
#include "application/templates/attachment_import.h"
#include "application/templates/template_service.h"
#include "modules/module_registry.h"
#include "modules/templates/template_readers.h"

namespace {

// A named converter, so save and archive pass the same function to respond.
ojson template_json(const ReplyTemplateDto& t) { return to_json(t); }

CommandOutcome save_reply_template(CommandContext& ctx, const Invoke& inv) {
  SaveReplyTemplateInput in;
  // Uses the shared reader, so this command and the nested submission input accept the same keys.
  if (auto e = read_record(inv, "input", "SaveReplyTemplateInput", kSaveReplyTemplateFields,
                           [&](Record& r) { read_save_reply_template(r, in); }))
    return *e;
  // Every save by the user makes a draft: only WhatsApp's review answer marks
  // a template pending or reviewed.
  in.review_status = "draft";
  // The input is moved into the service and is not touched after this call.
  return respond(TemplateService::save(ctx.state, std::move(in)), template_json);
}

CommandOutcome list_reply_templates(CommandContext& ctx, const Invoke& inv) {
  ReplyTemplateQuery q;
  // Seven keys are read. kind and includeArchived are required, and page and pageSize are read as
  // u32. accountId, search and category may be absent.
  if (auto e = read_record(inv, "query", "ReplyTemplateQuery",
                           {"kind", "accountId", "search", "category", "includeArchived", "page", "pageSize"},
                           [&](Record& r) {
                             q.kind = r.str("kind");
                             q.account_id = r.opt_str("accountId");
                             q.search = r.opt_str("search");
                             q.category = r.opt_str("category");
                             q.include_archived = r.boolean("includeArchived");
                             q.page = r.u32("page");
                             q.page_size = r.u32("pageSize");
                           }))
    return *e;
  return respond(TemplateService::list(ctx.state, q), [](const ReplyTemplatePage& p) { return to_json(p); });
}

CommandOutcome archive_reply_template(CommandContext& ctx, const Invoke& inv) {
  ReplyTemplateActionInput in;
  // Reads id, kind and confirmed. Whether the confirmation is needed is left to
  // TemplateService::archive.
  if (auto e = read_record(inv, "input", "ReplyTemplateActionInput", kReplyTemplateActionFields,
                           [&](Record& r) { read_reply_template_action(r, in); }))
    return *e;
  return respond(TemplateService::archive(ctx.state, in), template_json);
}

// Renders a body that has not been saved. Account, contact and attachment are optional context for
// the preview.
CommandOutcome preview_reply_template(CommandContext& ctx, const Invoke& inv) {
  PreviewReplyTemplateInput in;
  if (auto e = read_record(inv, "input", "PreviewReplyTemplateInput",
                           {"body", "missingValueBehavior", "accountId", "contactId", "attachmentId"}, [&](Record& r) {
                             in.body = r.str("body");
                             in.missing_value_behavior = r.str("missingValueBehavior");
                             in.account_id = r.opt_str("accountId");
                             in.contact_id = r.opt_str("contactId");
                             in.attachment_id = r.opt_str("attachmentId");
                           }))
    return *e;
  return respond(TemplateService::preview(ctx.state, in),
                 [](const ReplyTemplatePreviewDto& p) { return to_json(p); });
}

CommandOutcome list_reusable_attachments(CommandContext& ctx, const Invoke&) {
  // The list is always answered as a JSON array, so an empty list gives [] rather than null.
  return respond(TemplateService::list_attachments(ctx.state), [](const std::vector<ReusableAttachmentDto>& v) {
    ojson out = ojson::array();
    for (const auto& a : v) out.push_back(to_json(a));
    return out;
  });
}

CommandOutcome import_reusable_attachment(CommandContext& ctx, const Invoke&) {
  // Without a dialog service there is no way to pick a file, so this is an internal error rather
  // than a cancel.
  if (!ctx.shell.dialogs) return CommandOutcome::service_error(AppError::internal("the file dialog is not available"));
  // The filter offers exactly the extensions the attachment import code lists.
  auto chosen = ctx.shell.dialogs->open_file(DialogFilter{"Supported attachment", templates::attachment_extensions()});
  // A cancelled dialog answers ok with null, and nothing is imported.
  if (!chosen) return CommandOutcome::ok(nullptr);
  // The chosen path is passed to the import, which produces the stored attachment's DTO.
  return respond(templates::import_attachment_file(ctx.state, *chosen),
                 [](const ReusableAttachmentDto& a) { return to_json(a); });
}

}  // namespace

// Only the attachment import is flagged background. The other template commands are registered
// with the default options.
void register_templates(ModuleRegistry& m) {
  m.add("save_reply_template", save_reply_template);
  m.add("list_reply_templates", list_reply_templates);
  m.add("archive_reply_template", archive_reply_template);
  m.add("preview_reply_template", preview_reply_template);
  m.add("list_reusable_attachments", list_reusable_attachments);
  // The copy of a file of up to 100 MiB may take seconds.
  m.add("import_reusable_attachment", import_reusable_attachment, {.background = true});
}
