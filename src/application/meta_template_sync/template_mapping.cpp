// Mapping a template's placeholders to values, and deleting a template at
// Meta and then locally.
#include <map>

#include "application/meta_template_sync/meta_template_sync_service.h"
#include "application/templates/meta_template_support.h"
#include "application/templates/template_service.h"
#include "common/unicode_text.h"
#include "domain/meta_templates/template_service_rules.h"

namespace {

// Returns the member only when obj is an object and the member is a string, and nullptr otherwise.
// Callers treat nullptr as absent, so a non-string key, value or type is skipped without an error.
const ojson* text_member(const ojson& obj, const char* key) {
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(key);
  return it != obj.end() && it->is_string() ? &*it : nullptr;
}

// Copies the input's mapping values into the stored configuration.
Result<void> merge_mapping(ojson& stored, const ojson& input) {
  // The input must be an object with an array "bodyParameters". Otherwise the whole mapping is
  // refused before the stored configuration is touched.
  auto params = input.is_object() ? input.find("bodyParameters") : input.end();
  if (!input.is_object() || params == input.end() || !params->is_array())
    return AppError::validation("template mappings are invalid");
  // Entries without both a string key and a string value are ignored. A repeated key keeps its
  // last value, because operator[] overwrites.
  std::map<std::string, std::string> values;
  for (const auto& e : *params) {
    const ojson* k = text_member(e, "key");
    const ojson* v = text_member(e, "value");
    if (k && v) values[k->get<std::string>()] = v->get<std::string>();
  }
  // A stored configuration that is not an object leaves nothing to merge into. The call still
  // succeeds and the configuration is unchanged.
  if (!stored.is_object()) return {};
  // Only keys the stored parameters already have receive values, so a mapping cannot add
  // parameters. Example: stored keys "1" and "2", input {"2":"Ana","3":"x"}; only "2" becomes
  // "Ana", and "3" is dropped.
  if (auto sp = stored.find("bodyParameters"); sp != stored.end() && sp->is_array()) {
    for (auto& e : *sp) {
      const ojson* k = text_member(e, "key");
      if (!k) continue;
      if (auto it = values.find(k->get<std::string>()); it != values.end()) e["value"] = it->second;
    }
  }
  // The header value is written only when the stored header already has a "parameter" member. A
  // null parameter becomes an object first; a parameter of any other non-object type is left
  // alone.
  if (auto ih = input.find("header"); ih != input.end() && ih->is_object()) {
    auto ip = ih->find("parameter");
    const ojson* value = ip != ih->end() ? text_member(*ip, "value") : nullptr;
    auto sh = stored.find("header");
    if (value && sh != stored.end() && sh->is_object() && sh->contains("parameter")) {
      ojson& p = (*sh)["parameter"];
      if (p.is_null()) p = ojson::object();
      if (p.is_object()) p["value"] = *value;
    }
  }
  auto ib = input.find("buttons");
  auto sb = stored.find("buttons");
  if (ib != input.end() && ib->is_array() && sb != stored.end() && sb->is_array()) {
    // Buttons are paired by position, up to the shorter list. With 3 stored buttons and 2 input
    // buttons, the third stored button keeps its value.
    for (size_t i = 0; i < sb->size() && i < ib->size(); ++i) {
      ojson& s = (*sb)[i];
      const ojson& b = (*ib)[i];
      const ojson* type = text_member(s, "type");
      if (!type) continue;
      const std::string& t = type->get_ref<const std::string&>();
      // Only these button types take a value, and only "flow" also takes flowActionData.
      if (t != "url" && t != "flow" && t != "copy_code" && t != "voice_call" && t != "quick_reply") continue;
      if (const ojson* v = text_member(b, "value")) s["value"] = *v;
      if (t == "flow")
        if (const ojson* d = text_member(b, "flowActionData")) s["flowActionData"] = *d;
    }
  }
  return {};
}

}  // namespace

namespace meta_template_sync {

// Strict parsing refuses text that is not an object. The keys the stored text has replace the
// defaults below, and unknown keys are dropped. Example: {"footer":"Hi","x":1} yields the defaults
// with footer "Hi". A known key of the wrong type, such as {"buttons":{}}, yields nullopt.
std::optional<ojson> read_stored_meta_config(const std::string& text) {
  std::string err;
  auto v = parse_strict(text, &err);
  if (!v || !v->is_object()) return std::nullopt;
  ojson out{{"parameterFormat", "numbered"},
            {"header",
             {{"type", "none"},
              {"text", ""},
              {"latitude", ""},
              {"longitude", ""},
              {"locationName", ""},
              {"locationAddress", ""}}},
            {"bodyParameters", ojson::array()},
            {"buttons", ojson::array()},
            {"footer", ""}};
  for (auto& [key, value] : v->items()) {
    if (!out.contains(key)) continue;
    bool ok = key == "parameterFormat" || key == "footer" ? value.is_string()
              : key == "header"                           ? value.is_object()
                                                          : value.is_array();
    if (!ok) return std::nullopt;
    // The stored value replaces the default as a whole. A stored header without "latitude"
    // therefore does not receive the default empty latitude.
    out[key] = value;
  }
  return out;
}

}  // namespace meta_template_sync

namespace MetaTemplateSyncService {

Result<ReplyTemplateDto> update_mapping(AppState& state, const UpdateTemplateMappingInput& in) {
  PV_TRY_VOID(meta_templates::validate_local_id(in.id, "template"));
  // Taken once, so updated_at and the audit entry carry the same time.
  int64_t now = state.now_ms();
  PV_TRY_VOID(state.db.with([&](Connection& c) -> Result<void> {
    Transaction tx(c);
    auto text = c.scalar_text(
        "SELECT meta_config_json FROM message_templates WHERE id=?1 AND workspace_id='local' AND archived_at IS NULL",
        in.id);
    // Missing, archived and other-workspace templates all come back as not found.
    if (!text) return AppError::not_found();
    std::string err;
    auto parsed = parse_strict(*text, &err);
    if (!parsed) {
      // A repeated key is still JSON; only text that does not parse is refused.
      auto loose = parse_args(*text, &err);
      if (!loose) return AppError::internal("stored template configuration is invalid");
      parsed = std::move(loose->value);
    }
    ojson config = std::move(*parsed);
    // A mapping error returns before the UPDATE, so nothing is written.
    PV_TRY_VOID(merge_mapping(config, in.meta_template_config));

    std::optional<std::string> attachment;
    // A present but blank attachment id leaves attachment empty while has_value() stays true. The
    // UPDATE then sets attachment_id to NULL. An absent id leaves the column as it is.
    if (in.attachment_id && !is_blank(*in.attachment_id)) {
      attachment = trim_unicode(*in.attachment_id);
      PV_TRY_VOID(meta_templates::validate_local_id(*attachment, "attachment"));
      auto kind = c.scalar_text(
          "SELECT kind FROM reusable_attachments WHERE id=?1 AND workspace_id='local' AND archived_at IS NULL",
          *attachment);
      if (!kind) return AppError::not_found();
      const ojson* header_type = nullptr;
      if (config.is_object())
        if (auto h = config.find("header"); h != config.end()) header_type = text_member(*h, "type");
      std::string htype = header_type ? header_type->get<std::string>() : "";
      // The header type must be image, video or document, and it must equal the attachment's kind.
      // A header "image" with kind "video" is refused, and a "text" header refuses every
      // attachment.
      if ((htype != "image" && htype != "video" && htype != "document") || htype != *kind)
        return AppError::validation("sending attachment must match the stored Meta media header type");
    }
    std::string encoded;
    try {
      // dump throws on strings that are not valid UTF-8; that error is reported as internal
      // instead.
      encoded = config.dump();
    } catch (const nlohmann::json::exception&) {
      return AppError::internal("template mapping could not be encoded");
    }
    c.execute(
        "UPDATE message_templates SET meta_config_json=?1,updated_at=?2,"
        "attachment_id=CASE WHEN ?4 THEN ?5 ELSE attachment_id END "
        "WHERE id=?3 AND workspace_id='local' AND archived_at IS NULL",
        encoded, now, in.id, in.attachment_id.has_value(), attachment);
    meta_template_sync::insert_audit(c, "message_template.mapping_updated", "template", in.id, now);
    tx.commit();
    return {};
  }));
  // Read back through TemplateService after the write, so the caller sees the stored record.
  return TemplateService::get(state, "template", in.id);
}

// Meta deletion comes first and the local deletion second. If Meta refuses, the local row stays.
Result<void> delete_template(AppState& state, const std::string& id, bool confirmed) {
  PV_TRY_VOID(meta_templates::validate_local_id(id, "template"));
  if (!confirmed) return AppError::validation("permanently deleting a template requires confirmation");
  struct Link {
    std::optional<std::string> account_id, meta_template_id;
    std::string name;
  };
  auto link = PV_TRY(state.db.with([&](Connection& c) -> Result<Link> {
    // No archived_at filter is applied, so archived templates can be deleted too.
    auto st = c.prepare("SELECT account_id,meta_template_id,name FROM message_templates WHERE id=?1 AND workspace_id='local'");
    st.bind_all(id);
    if (!st.step()) return AppError::not_found();
    return Link{st.opt_text(0), st.opt_text(1), st.text(2)};
  }));
  if (link.meta_template_id) {
    // A Meta id without an account cannot be deleted remotely, so nothing is deleted.
    if (!link.account_id) return AppError::conflict("the Meta template is not linked to an account");
    auto transport = PV_TRY(adapter_for_account(state, *link.account_id));
    PV_TRY_VOID(transport->delete_meta_template(*link.account_id, *link.meta_template_id, link.name));
  }
  return TemplateService::delete_template(state, ReplyTemplateActionInput{id, "template", true});
}

}  // namespace MetaTemplateSyncService
