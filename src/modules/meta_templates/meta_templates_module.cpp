// WhatsApp templates of an account: synchronisation, submission, parameter
// mapping and deletion at Meta.
#include "application/meta_template_sync/meta_template_sync_service.h"
#include "commands/args.h"
#include "modules/module_registry.h"
#include "modules/templates/template_readers.h"

namespace {

CommandOutcome sync_meta_templates(CommandContext& ctx, const Invoke& inv) {
  SyncMetaTemplatesInput in;
  if (auto e = read_record(inv, "input", "SyncMetaTemplatesInput", {"accountId"},
                           [&](Record& r) { in.account_id = r.str("accountId"); }))
    return *e;
  return respond(MetaTemplateSyncService::sync(ctx.state, in), [](const MetaTemplateSyncResult& r) { return to_json(r); });
}

CommandOutcome template_result(const Result<ReplyTemplateDto>& r) {
  return respond(r, [](const ReplyTemplateDto& t) { return to_json(t); });
}

CommandOutcome submit_meta_template(CommandContext& ctx, const Invoke& inv) {
  SubmitMetaTemplateInput in;
  if (auto e = read_record(inv, "input", "SubmitMetaTemplateInput", {"accountId", "appId", "template"}, [&](Record& r) {
        in.account_id = r.str("accountId");
        in.app_id = r.opt_str("appId");
        if (auto t = r.nested("template", "SaveReplyTemplateInput", kSaveReplyTemplateFields, true)) {
          read_save_reply_template(*t, in.template_input);
          r.adopt_error(*t);
        }
      }))
    return *e;
  return template_result(MetaTemplateSyncService::submit(ctx.state, in));
}

// Whether the input names the configuration as null (the key is required, but
// null is a value the service then refuses with its own message).
bool config_given_as_null(const Invoke& inv) {
  auto it = inv.args.find("input");
  if (it == inv.args.end()) return false;
  if (it->is_object()) {
    auto c = it->find("metaTemplateConfig");
    return c != it->end() && c->is_null();
  }
  return it->is_array() && it->size() >= 2 && (*it)[1].is_null();
}

CommandOutcome update_template_mapping(CommandContext& ctx, const Invoke& inv) {
  UpdateTemplateMappingInput in;
  bool null_config = config_given_as_null(inv);
  if (auto e = read_record(inv, "input", "UpdateTemplateMappingInput", {"id", "metaTemplateConfig", "attachmentId"},
                           [&](Record& r) {
                             in.id = r.str("id");
                             if (auto c = r.opt_raw("metaTemplateConfig"))
                               in.meta_template_config = std::move(*c);
                             else if (!null_config)
                               r.raw("metaTemplateConfig");  // reports the missing key
                             in.attachment_id = r.opt_str("attachmentId");
                           }))
    return *e;
  return template_result(MetaTemplateSyncService::update_mapping(ctx.state, in));
}

CommandOutcome delete_reply_template(CommandContext& ctx, const Invoke& inv) {
  ReplyTemplateActionInput in;
  if (auto e = read_record(inv, "input", "ReplyTemplateActionInput", kReplyTemplateActionFields,
                           [&](Record& r) { read_reply_template_action(r, in); }))
    return *e;
  // Quick replies are retired data: only message templates are deleted here.
  if (in.kind != "template") return CommandOutcome::service_error(AppError::validation("invalid template kind"));
  return respond_void(MetaTemplateSyncService::delete_template(ctx.state, in.id, in.confirmed));
}

}  // namespace

// Each command waits on the Graph API (a listing may take up to 100 pages), so
// the desktop runs them off the window's thread.
void register_meta_templates(ModuleRegistry& m) {
  constexpr CommandOptions kRemote{.background = true};
  m.add("sync_meta_templates", sync_meta_templates, kRemote);
  m.add("submit_meta_template", submit_meta_template, kRemote);
  m.add("update_template_mapping", update_template_mapping);
  m.add("delete_reply_template", delete_reply_template, kRemote);
}
