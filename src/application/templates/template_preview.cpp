// Rendering a template body for one contact.
#include <array>
#include <unordered_map>
#include <unordered_set>

#include "application/templates/template_service.h"
#include "common/unicode_text.h"
#include "domain/templates/template_variables.h"

namespace TemplateService {

namespace {

// The built-in variable names. Their order is the column order of the contact query in preview,
// which contact_values reads by index.
constexpr std::array<const char*, 18> kBuiltinNames = {
    "first_name",   "last_name",     "display_name", "company",      "job_title",          "email",
    "customer_type", "phone",        "address",      "postal_code",  "country_name",       "preferred_language",
    "birthday",     "currency_code", "tax_number",   "consent_state", "source_name",       "notes"};

using Values = std::unordered_map<std::string, std::string>;

// The eighteen built-in values of one contact row, in the order of kBuiltinNames.
Values contact_values(const Statement& row) {
  // NULL columns become empty strings, which missing treats as absent.
  Values v;
  for (size_t i = 0; i < kBuiltinNames.size(); ++i)
    v[kBuiltinNames[i]] = row.is_null(static_cast<int>(i)) ? std::string() : row.text(static_cast<int>(i));
  return v;
}

// The text a custom value gives, or none.
std::optional<std::string> custom_text(const ojson& v) {
  // Numbers give their JSON text and booleans give true or false. Arrays give their string
  // elements joined by ", ", skipping the others, so [1,"a"] gives "a". Objects and null give
  // nothing, which leaves the variable missing.
  if (v.is_string()) return v.get<std::string>();
  if (v.is_number()) return v.dump();
  if (v.is_boolean()) return std::string(v.get<bool>() ? "true" : "false");
  if (v.is_array()) {
    std::string out;
    bool first = true;
    for (const auto& e : v) {
      if (!e.is_string()) continue;
      if (!first) out += ", ";
      out += e.get<std::string>();
      first = false;
    }
    return out;
  }
  return std::nullopt;
}

std::optional<std::string> given(const std::optional<std::string>& v) {
  // A blank optional value counts as not given; any other value is trimmed.
  if (!v || is_blank(*v)) return std::nullopt;
  return trim_unicode(*v);
}

// An absent value, or one that is empty or whitespace only, counts as missing.
bool missing(const Values& values, const std::string& name) {
  auto it = values.find(name);
  return it == values.end() || is_blank(it->second);
}

// The account's capability for an attachment kind; NOT_FOUND for an unknown or
// archived account or one without a capability row.
bool attachment_capability(Connection& c, const std::string& account_id, const std::string& kind) {
  // The account id is held to the same limits as in the list filter: non-blank and at most 100
  // characters.
  if (is_blank(account_id) || count_chars(account_id) > 100) fail(AppError::validation("invalid template identifier"));
  // The column name comes only from this fixed set before it goes into the SQL text; any other
  // kind is refused.
  const char* column = kind == "image"      ? "supports_images"
                       : kind == "video"    ? "supports_video"
                       : kind == "document" ? "supports_documents"
                       : kind == "voice"    ? "supports_voice"
                                            : nullptr;
  if (!column) fail(AppError::validation("unsupported attachment kind"));
  auto st = c.cached(std::string("SELECT k.") + column +
                     " FROM account_capabilities k JOIN messaging_accounts m ON m.id=k.account_id "
                     "WHERE m.id=?1 AND m.workspace_id='local' AND m.archived_at IS NULL");
  st.bind(1, account_id);
  if (!st.step()) fail(AppError::not_found());
  // Any non-zero value counts as supported.
  return st.i64(0) != 0;
}

}  // namespace

// Validates the policy and the body length, and finds the placeholders once to build the
// lower-case variable list. Then, in one read, it sorts variables into unknown and missing,
// substitutes values and collects block reasons.
Result<ReplyTemplatePreviewDto> preview(AppState& state, const PreviewReplyTemplateInput& in) {
  PV_TRY_VOID(template_variables::validate_policy(in.missing_value_behavior));
  if (count_chars(in.body) > 10000) return AppError::validation("template body is too long");
  auto placeholders = template_variables::find_placeholders(in.body);
  auto variables = PV_TRY(template_variables::extract_variables(in.body, placeholders));
  auto contact_id = given(in.contact_id);
  auto account_id = given(in.account_id);
  auto attachment_id = given(in.attachment_id);
  // Only the contact id length is checked here; the account id is checked inside
  // attachment_capability.
  if (contact_id && count_chars(*contact_id) > 100) return AppError::validation("invalid template identifier");

  return state.db.read([&](Connection& c) -> ReplyTemplatePreviewDto {
    // Known names are the 18 built-ins plus "custom." and the key of each of up to 100 active
    // custom field definitions.
    std::unordered_set<std::string> known(kBuiltinNames.begin(), kBuiltinNames.end());
    {
      auto st = c.cached(
          "SELECT field_key FROM contact_custom_field_definitions WHERE workspace_id='local' AND is_active=1 "
          "ORDER BY sort_order,field_key LIMIT 100");
      while (st.step()) known.insert("custom." + st.text(0));
    }
    ReplyTemplatePreviewDto out;
    out.variables = variables;
    for (const auto& v : variables)
      if (!known.count(v)) out.unknown_variables.push_back(v);

    Values values;
    if (contact_id) {
      auto st = c.cached(
          "SELECT c.first_name,c.last_name,c.display_name,c.company,c.job_title,c.email,c.customer_type,"
          "(SELECT i.raw_value FROM contact_identifiers i WHERE i.contact_id=c.id "
          "ORDER BY i.is_primary DESC,i.created_at,i.id LIMIT 1),"
          "c.address,c.postal_code,c.country_name,c.preferred_language,c.birthday,c.currency_code,c.tax_number,"
          "c.consent_state,(SELECT s.name FROM lead_sources s WHERE s.id=c.source_id),c.contact_notes "
          "FROM contacts c WHERE c.id=?1 AND c.workspace_id='local' AND c.archived_at IS NULL AND c.deleted_at IS NULL");
      st.bind(1, *contact_id);
      // An unknown, archived or deleted contact stops the preview with NOT_FOUND instead of
      // rendering without values.
      if (!st.step()) fail(AppError::not_found());
      values = contact_values(st);
      auto cv = c.cached(
          "SELECT d.field_key,v.value_json FROM contact_custom_field_values v JOIN contact_custom_field_definitions d "
          "ON d.id=v.field_definition_id WHERE v.contact_id=?1 AND d.is_active=1 ORDER BY d.sort_order,d.field_key "
          "LIMIT 100");
      cv.bind(1, *contact_id);
      while (cv.step()) {
        std::string err;
        // Stored values must be strict JSON; a malformed one is an internal error, not a missing
        // value.
        auto parsed = parse_strict(cv.text(1), &err);
        if (!parsed) fail(AppError::internal(err));
        if (auto t = custom_text(*parsed)) values["custom." + cv.text(0)] = std::move(*t);
      }
    }
    std::unordered_set<std::string> unknown(out.unknown_variables.begin(), out.unknown_variables.end());
    for (const auto& v : variables)
      if (!unknown.count(v) && missing(values, v)) out.missing_variables.push_back(v);

    // Names are compared in their lower-case form, as the variable lists carry
    // them, so {{First_Name}} renders the first name like {{first_name}}.
    const std::string& body = in.body;
    out.rendered_text.reserve(body.size());
    size_t from = 0;
    // Copies the text between placeholders and replaces each one. A known name with a value gives
    // the value; an unknown name keeps its placeholder text; a missing value gives nothing under
    // "empty" and keeps the placeholder otherwise. With first name Ana, "Hi {{first_name}}!" gives
    // "Hi Ana!".
    for (const auto& ph : placeholders) {
      out.rendered_text.append(body, from, ph.begin - from);
      from = ph.end;
      std::string name = template_variables::lower_name(ph.name);
      std::string_view whole(body.data() + ph.begin, ph.end - ph.begin);
      if (unknown.count(name)) {
        out.rendered_text.append(whole);
      } else if (!missing(values, name)) {
        out.rendered_text.append(values.at(name));
      } else if (in.missing_value_behavior != "empty") {
        out.rendered_text.append(whole);
      }
    }
    out.rendered_text.append(body, from, std::string::npos);

    if (!out.unknown_variables.empty()) out.block_reasons.push_back("unknown_variables");
    // Missing values block only under the "block" policy; other policies still render and allow
    // use.
    if (in.missing_value_behavior == "block" && !out.missing_variables.empty())
      out.block_reasons.push_back("missing_values");
    if (attachment_id) {
      // The attachment must be a non-archived attachment of workspace 'local'; otherwise
      // NOT_FOUND.
      auto kind = c.scalar_text(
          "SELECT kind FROM reusable_attachments WHERE id=?1 AND workspace_id='local' AND archived_at IS NULL",
          *attachment_id);
      if (!kind) fail(AppError::not_found());
      // Without an account the attachment cannot be checked against a capability, so it blocks
      // with account_required.
      if (!account_id) {
        out.block_reasons.push_back("account_required");
        out.attachment_supported = false;
      } else {
        out.attachment_supported = attachment_capability(c, *account_id, kind.value_or(""));
        if (!out.attachment_supported) out.block_reasons.push_back("attachment_unsupported");
      }
    }
    // can_use is true only when no block reason was recorded.
    out.can_use = out.block_reasons.empty();
    return out;
  });
}

}  // namespace TemplateService
