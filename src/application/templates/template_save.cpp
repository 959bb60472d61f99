// Saving and reading message templates.
#include "application/templates/template_config.h"
#include "application/templates/template_rows.h"
#include "application/templates/template_service.h"
#include "common/unicode_text.h"
#include "common/uuid.h"
#include "domain/meta_templates/template_rules.h"
#include "domain/templates/template_variables.h"

namespace TemplateService {

namespace {

// Any other kind, the empty string included, is rejected before any database work.
Result<void> check_kind(const std::string& kind) {
  if (kind != "template") return AppError::validation("invalid template kind");
  return {};
}

AppError bad_identifier() { return AppError::validation("invalid template identifier"); }

// Trimmed non-empty and the text as supplied at most 100 characters.
bool is_valid_identifier_text(const std::string& v) { return !is_blank(v) && count_chars(v) <= 100; }

// dump can throw; the exception's message becomes an internal error result instead of escaping.
Result<std::string> compact_json(const ojson& v) {
  try {
    return v.dump();
  } catch (const std::exception& e) {
    return AppError::internal(e.what());
  }
}

}  // namespace

// Runs on the caller's connection with a fresh v7 id, so the row is committed only with the
// caller's transaction.
void insert_audit(Connection& c, const std::string& event_type, const std::string& entity_type,
                  const std::string& entity_id, int64_t at) {
  c.execute(
      "INSERT INTO audit_events(id,workspace_id,event_type,entity_type,entity_id,actor_type,occurred_at,"
      "summary_json_redacted) VALUES(?1,'local',?2,?3,?4,'local_user',?5,'{}')",
      new_uuid_v7(), event_type, entity_type, entity_id, at);
}

// Checks the text exactly as given; save trims the id before calling this.
Result<void> validate_id(const std::string& id) {
  if (!is_valid_identifier_text(id)) return bad_identifier();
  return {};
}

Result<void> validate_review_status(const std::string& status) {
  if (status == "draft" || status == "pending" || status == "reviewed") return {};
  return AppError::validation("invalid template review status");
}

Result<void> validate_language(const std::string& language) {
  if (meta_templates::is_supported_meta_template_language(language)) return {};
  return AppError::validation("invalid template language code");
}

// The identifier check comes first, so a malformed id is a validation error rather than NOT_FOUND.
// Archived attachments and those of other workspaces count as missing.
Result<void> validate_attachment_exists(Connection& c, const std::string& attachment_id) {
  if (!is_valid_identifier_text(attachment_id)) return bad_identifier();
  if (!c.scalar_cached("SELECT EXISTS(SELECT 1 FROM reusable_attachments WHERE id=?1 AND workspace_id='local' "
                       "AND archived_at IS NULL)",
                       attachment_id))
    return AppError::not_found();
  return {};
}

// find_template includes archived rows. kind is overwritten with the requested kind, which
// check_kind has already limited to "template".
Result<ReplyTemplateDto> get(AppState& state, const std::string& kind, const std::string& id) {
  PV_TRY_VOID(check_kind(kind));
  return state.db.read([&](Connection& c) -> Result<ReplyTemplateDto> {
    auto found = templates::find_template(c, id);
    if (!found) return AppError::not_found();
    found->kind = kind;
    return std::move(*found);
  });
}

// Every check that needs no database runs before the connection is taken. Attachment, name,
// existence, uniqueness, the write and the audit row then share one transaction, and the result is
// re-read afterwards.
Result<ReplyTemplateDto> save(AppState& state, SaveReplyTemplateInput in) {
  PV_TRY_VOID(check_kind(in.kind));
  if (in.account_id && !is_valid_identifier_text(*in.account_id)) return bad_identifier();
  PV_TRY_VOID(template_variables::validate_policy(in.missing_value_behavior));
  // The category is trimmed before it is counted, so "  Sales  " counts 5 characters. The body
  // keeps its spaces, and both its blank check and its length use the text as supplied.
  std::string category = trim_unicode(in.category);
  size_t category_len = count_chars(category);
  if (category_len < 1 || category_len > 80)
    return AppError::validation("category must contain 1 to 80 characters");
  if (is_blank(in.body) || count_chars(in.body) > 10000)
    return AppError::validation("body must contain 1 to 10000 characters");
  // The variables come from the body and are stored as a compact JSON array of strings, the only
  // form map_item later accepts.
  auto variables = PV_TRY(template_variables::extract_variables(in.body));
  if (variables.size() > 50) return AppError::validation("a template can reference at most 50 variables");
  ojson variables_json = ojson::array();
  for (const auto& v : variables) variables_json.push_back(v);
  std::string variables_text = PV_TRY(compact_json(variables_json));

  // The defaults are review status "draft", language "en_US" and the default configuration when
  // the configuration is absent or JSON null. They pass the same validation as supplied values.
  std::string review_status = in.review_status.value_or("draft");
  std::string language = in.language ? trim_unicode(*in.language) : std::string("en_US");
  ojson config = (in.meta_template_config && !in.meta_template_config->is_null())
                     ? *in.meta_template_config
                     : templates::default_meta_template_config();
  PV_TRY_VOID(validate_review_status(review_status));
  PV_TRY_VOID(validate_language(language));
  PV_TRY_VOID(templates::validate_meta_template_config(config));
  std::string config_text = PV_TRY(compact_json(config));

  std::optional<std::string> attachment_id;
  // A blank attachment id means no attachment and is stored as NULL.
  if (in.attachment_id && !is_blank(*in.attachment_id)) attachment_id = trim_unicode(*in.attachment_id);

  int64_t now = state.now_ms();
  // This only records that an id field was present. When it was, a missing row later gives
  // NOT_FOUND instead of an insert.
  bool id_given = in.id.has_value();
  std::string id = (in.id && !is_blank(*in.id)) ? trim_unicode(*in.id) : new_uuid_v7();
  PV_TRY_VOID(validate_id(id));
  std::string name = trim_unicode(in.name);

  PV_TRY_VOID(state.db.with([&](Connection& c) -> Result<void> {
    // Every early return below happens before tx.commit, so a rejected save commits nothing.
    Transaction tx(c);
    if (attachment_id) PV_TRY_VOID(validate_attachment_exists(c, *attachment_id));
    if (!meta_templates::is_valid_meta_template_name(name))
      return AppError::validation(
          "template name must use lowercase letters, numbers, and underscores and contain 1 to 512 characters");
    // coalesce turns a NULL account into '', so one query tells both whether the row exists
    // (nullopt when it doesn't) and which account it has.
    auto stored = c.scalar_text("SELECT coalesce(account_id,'') FROM message_templates WHERE id=?1 AND "
                                "workspace_id='local'",
                                id);
    bool exists = stored.has_value();
    if (id_given && !exists) return AppError::not_found();
    // An update without an account keeps the stored one, so the name must be
    // unique among that account's templates, not among those without one.
    std::string account_for_names = in.account_id ? *in.account_id : (exists ? *stored : std::string());
    // A name must be unique among active rows with the same language and account key, ignoring
    // case and the row itself. Saving "order_update" in en_US with no account conflicts with
    // another active en_US "order_update" without an account, but not with one in "de".
    if (c.scalar("SELECT EXISTS(SELECT 1 FROM message_templates WHERE workspace_id='local' AND archived_at IS NULL "
                 "AND name=?1 COLLATE NOCASE AND id<>?2 AND language_code=?3 AND coalesce(account_id,'')=?4)",
                 name, id, language, account_for_names))
      return AppError::conflict("an active template already uses that name");
    if (exists) {
      // An archived row matches no row here, so zero changes means archived. coalesce keeps the
      // stored account when the input has none.
      if (c.execute("UPDATE message_templates SET name=?1,category=?2,body=?3,missing_value_behavior=?4,"
                    "variables_json=?5,attachment_id=?6,review_status=?7,language_code=?8,meta_config_json=?9,"
                    "account_id=coalesce(?10,account_id),updated_at=?11 WHERE id=?12 AND archived_at IS NULL",
                    name, category, in.body, in.missing_value_behavior, variables_text, attachment_id,
                    review_status, language, config_text, in.account_id, now, id) == 0)
        return AppError::conflict("archived templates cannot be changed");
    } else {
      // ?12 fills both created_at and updated_at.
      c.execute(
          "INSERT INTO message_templates(id,workspace_id,account_id,name,category,body,missing_value_behavior,"
          "variables_json,attachment_id,review_status,language_code,meta_config_json,created_at,updated_at) "
          "VALUES(?1,'local',?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?12)",
          id, in.account_id, name, category, in.body, in.missing_value_behavior, variables_text, attachment_id,
          review_status, language, config_text, now);
    }
    insert_audit(c, "message_template.saved", "template", id, now);
    tx.commit();
    return {};
  }));
  // This re-read runs as a separate read after the write transaction has returned.
  return get(state, "template", id);
}

}  // namespace TemplateService
