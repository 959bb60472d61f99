// Submission of a local template to Meta for review.
#include "application/meta_template_sync/meta_template_sync_service.h"
#include "application/meta_template_sync/submission_rules.h"
#include "application/templates/meta_template_support.h"
#include "application/templates/template_config.h"
#include "application/templates/template_service.h"
#include "common/unicode_text.h"
#include "domain/meta_templates/template_service_rules.h"
#include "domain/templates/template_variables.h"

namespace {

// What the save after Meta's answer would refuse, checked before the remote
// call so a refused submission never leaves an orphan template at Meta: the
// record's own rules, a live template when an id is given, and the name's
// uniqueness among the account's active templates.
Result<void> check_save_preconditions(AppState& state, const SubmitMetaTemplateInput& in) {
  const SaveReplyTemplateInput& t = in.template_input;
  if (t.kind != "template") return AppError::validation("invalid template kind");
  // Each rule here returns its error before the database is read.
  PV_TRY_VOID(template_variables::validate_policy(t.missing_value_behavior));
  auto variables = PV_TRY(template_variables::extract_variables(t.body));
  // A body that yields more than 50 extracted variable names is refused.
  if (variables.size() > 50) return AppError::validation("a template can reference at most 50 variables");
  PV_TRY_VOID(templates::validate_meta_template_config(*t.meta_template_config));
  std::string name = trim_unicode(t.name);
  // Defaults to "en_US", the same language submit sends and the same default as SubmissionFields.
  // This keeps the uniqueness check on the language that will be saved.
  std::string language = t.language ? trim_unicode(*t.language) : std::string("en_US");
  // A new template gets an empty id, so id<>'' matches every existing row.
  std::string id = t.id ? trim_unicode(*t.id) : std::string();
  return state.db.with([&](Connection& c) -> Result<void> {
    if (t.id) {
      auto archived = c.prepare("SELECT archived_at IS NOT NULL FROM message_templates WHERE id=?1 AND workspace_id='local'");
      archived.bind_all(id);
      if (!archived.step()) return AppError::not_found();
      if (archived.boolean(0)) return AppError::conflict("archived templates cannot be changed");
    }
    // Names compare without letter case, within the same language and account; coalesce lets a
    // NULL account match an empty account id. Example: active "Welcome"/en_US for account A blocks
    // "welcome"/en_US for A but not for B.
    if (c.scalar("SELECT EXISTS(SELECT 1 FROM message_templates WHERE workspace_id='local' AND archived_at IS NULL "
                 "AND name=?1 COLLATE NOCASE AND id<>?2 AND language_code=?3 AND coalesce(account_id,'')=?4)",
                 name, id, language, in.account_id))
      return AppError::conflict("an active template already uses that name");
    return {};
  });
}

}  // namespace

namespace MetaTemplateSyncService {

// Every local check runs before submit_meta_template. A failure after that call leaves a template
// at Meta with no local link.
Result<ReplyTemplateDto> submit(AppState& state, const SubmitMetaTemplateInput& in) {
  const SaveReplyTemplateInput& t = in.template_input;
  PV_TRY_VOID(meta_templates::validate_local_id(in.account_id, "account"));
  const ojson* config = t.meta_template_config ? &*t.meta_template_config : nullptr;
  std::optional<nlohmann::json> config_value;
  // The configuration is copied into an nlohmann::json. Both validate_submission and the request
  // use that copy.
  if (config) config_value = nlohmann::json(*config);
  meta_template_sync::SubmissionFields fields{
      t.name, t.language ? std::optional<std::string_view>(*t.language) : std::nullopt, t.body, t.category,
      config_value ? &*config_value : nullptr};
  PV_TRY_VOID(meta_template_sync::validate_submission(fields));
  auto transport = PV_TRY(adapter_for_account(state, in.account_id));

  std::optional<std::string> meta_template_id;
  if (t.id) {
    PV_TRY_VOID(meta_templates::validate_local_id(*t.id, "template"));
    // An archived or unknown id yields no Meta id here. check_save_preconditions later refuses it
    // before the remote call.
    meta_template_id = PV_TRY(state.db.with([&](Connection& c) {
      return c.scalar_text(
          "SELECT meta_template_id FROM message_templates WHERE id=?1 AND workspace_id='local' AND archived_at IS NULL",
          *t.id);
    }));
  }
  std::optional<OutboundAttachment> sample;
  if (t.attachment_id) {
    PV_TRY_VOID(meta_templates::validate_local_id(*t.attachment_id, "attachment"));
    // The stored attachment goes to Meta as the sample. A missing or archived one stops the
    // submission.
    sample = PV_TRY(state.db.with([&](Connection& c) -> Result<OutboundAttachment> {
      auto st = c.prepare(
          "SELECT id,kind,original_filename,mime_type,byte_size,safe_relative_path FROM reusable_attachments "
          "WHERE id=?1 AND workspace_id='local' AND archived_at IS NULL");
      st.bind_all(*t.attachment_id);
      if (!st.step()) return AppError::not_found();
      return OutboundAttachment{st.text(0), st.text(1), st.text(2), st.text(3), st.i64(4), st.text(5)};
    }));
  }
  auto stored_app_id = PV_TRY(state.db.with([&](Connection& c) {
    return c.scalar_text("SELECT app_id FROM meta_cloud_accounts WHERE account_id=?1", in.account_id);
  }));
  // A non-blank app id from the input, trimmed, takes precedence; otherwise the stored one is
  // used. Example: "  " falls back to the stored id.
  std::optional<std::string> app_id;
  if (in.app_id && !is_blank(*in.app_id))
    app_id = trim_unicode(*in.app_id);
  else
    app_id = stored_app_id;
  // Checked whichever source supplied it, before any remote call.
  if (app_id) PV_TRY_VOID(meta_template_sync::validate_meta_numeric_id(*app_id));
  PV_TRY_VOID(check_save_preconditions(state, in));

  SubmitMetaTemplateRequest request;
  request.account_id = in.account_id;
  request.meta_template_id = meta_template_id;
  request.app_id = app_id;
  request.name = trim_unicode(t.name);
  request.category = PV_TRY(meta_templates::normalize_category(t.category));
  request.language = t.language ? trim_unicode(*t.language) : std::string("en_US");
  request.body = t.body;
  request.config = *config_value;
  request.sample = sample;
  auto answer = PV_TRY(transport->submit_meta_template(request));

  SaveReplyTemplateInput record = t;
  // The review status and category come from Meta's answer, not from the submitted input.
  record.review_status = meta_templates::local_review_status(answer.status);
  record.category = PV_TRY(meta_templates::normalize_category(answer.category));
  record.account_id = in.account_id;
  auto saved = PV_TRY(TemplateService::save(state, std::move(record)));

  int64_t now = state.now_ms();
  // A second transaction links the saved row to Meta's id. meta_source keeps any earlier value and
  // becomes 'local' only when unset. The app id is stored on the account only when one was used.
  PV_TRY_VOID(state.db.with([&](Connection& c) {
    Transaction tx(c);
    c.execute(
        "UPDATE message_templates SET account_id=?1,meta_template_id=?2,meta_status=?3,"
        "meta_synced_at=?4,meta_source=coalesce(meta_source,'local'),updated_at=?4 WHERE id=?5 AND workspace_id='local'",
        in.account_id, answer.id, meta_templates::normalize_status(answer.status), now, saved.id);
    if (app_id)
      c.execute("UPDATE meta_cloud_accounts SET app_id=?1,updated_at=?2 WHERE account_id=?3", *app_id, now,
                in.account_id);
    meta_template_sync::insert_audit(c, "message_template.meta_submitted", "template", saved.id, now);
    tx.commit();
  }));
  return TemplateService::get(state, "template", saved.id);
}

}  // namespace MetaTemplateSyncService
