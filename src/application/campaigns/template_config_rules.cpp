/*
 * Validates a WhatsApp template campaign draft through validate_meta_template_config, which runs
 * its checks in a fixed order. The order is: parameter format, body placeholders against their
 * mappings, footer, header, button count, button combination, then each button. validate_header
 * also needs to know whether the draft carries an attachment. All placeholder keys come from one
 * scanner, scan, run either in the plain template mode or in the stricter campaign-variable mode.
 * URL buttons are classed static or dynamic by meta_button_url_type, whose fallback uses the http
 * address parser from website_url. No function keeps state, and each returns at its first failing
 * rule.
 */
#include "application/campaigns/template_config_rules.h"

#include <map>

#include "application/campaigns/website_url.h"
#include "common/text_rules.h"
#include "domain/meta_templates/template_rules.h"

namespace campaigns {

namespace {

// Fixed error texts. scan picks the first or second by mode, and every invalid button gets the
// third without saying which rule failed.
constexpr const char* kScanMessage = "Meta variables must use {{name}} or {{1}} syntax";
constexpr const char* kVariableMessage = "campaign variables must use {{field_name}} syntax";
constexpr const char* kButtonMessage = "the Meta template button configuration is invalid";

// A text that trims to nothing, such as only spaces, counts as blank and fails every required-text
// rule below.
bool blank(std::string_view s) { return text::trim_unicode(s).empty(); }
size_t chars(std::string_view s) { return text::char_count(s); }
bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// The placeholder scan shared by both key rules; `variable` adds the campaign
// variable's character rule and lower-cases the key.
Result<std::vector<std::string>> scan(std::string_view text, bool variable) {
  // Each turn finds the next "{{" and the "}}" after it, and keeps the trimmed text between them.
  // In plain mode "Hi {{ name }}, code {{1}}" gives ["name", "1"]. In variable mode "{{1}}" fails,
  // because a key must start with a letter.
  const char* message = variable ? kVariableMessage : kScanMessage;
  std::vector<std::string> keys;
  std::string_view rest = text;
  for (;;) {
    size_t open = rest.find("{{");
    if (open == std::string_view::npos) {
      // Once no "{{" remains, a leftover "}}" makes the text invalid, so "total }} due" fails.
      if (rest.find("}}") != std::string_view::npos) return AppError::validation(message);
      return keys;
    }
    size_t close = rest.find("}}", open + 2);
    if (close == std::string_view::npos) return AppError::validation(message);
    std::string_view key = text::trim_unicode(rest.substr(open + 2, close - open - 2));
    // The 80 limit counts bytes of the trimmed key. "{{ }}" trims to empty and fails.
    if (key.empty() || key.size() > 80) return AppError::validation(message);
    if (variable) {
      if (!is_ascii_letter(key[0])) return AppError::validation(message);
      for (char c : key)
        if (!is_ascii_letter(c) && !is_ascii_digit(c) && c != '_' && c != '.') return AppError::validation(message);
      // Variable keys are stored lower-cased, so "{{First_Name}}" yields "first_name". Plain keys
      // keep their case.
      keys.push_back(text::ascii_lower(key));
    } else {
      keys.emplace_back(key);
    }
    // Scanning resumes after this closing pair, so no braces are matched twice and repeated keys
    // are all kept in order.
    rest = rest.substr(close + 2);
  }
}

bool valid_button(const MetaTemplateButtonConfig& b) {
  std::string_view v = text::trim_unicode(b.value);
  // Voice call labels allow 20 characters; every other label allows 25.
  size_t text_limit = b.type == "voice_call" ? 20 : 25;
  if (blank(b.text) || chars(b.text) > text_limit) return false;
  if (b.type == "url") {
    auto kind = meta_button_url_type(b);
    if (kind == "static") return is_valid_static_website_url(v);
    if (kind == "dynamic") return !v.empty() && !looks_like_absolute_website_url(v);
    return false;
  }
  if (b.type == "phone_number" || b.type == "quick_reply") return !v.empty();
  if (b.type == "copy_code") return chars(v) >= 1 && chars(v) <= 20;
  if (b.type == "flow") return !v.empty() && chars(v) <= 1024 && valid_flow_action_data(b.flow_action_data);
  // A voice call value may be empty. A ttl, when set, must lie in 1 to 43200 minutes, which is 30
  // days.
  if (b.type == "voice_call") return chars(v) <= 512 && (!b.ttl_minutes || (*b.ttl_minutes >= 1 && *b.ttl_minutes <= 43200));
  return false;
}

Result<void> validate_header(const MetaTemplateConfig& c, bool has_attachment) {
  const auto& h = c.header;
  const std::string& t = h.type;
  if (t != "none" && t != "text" && t != "image" && t != "video" && t != "document" && t != "location")
    return AppError::validation("the Meta template header type is invalid");
  // none and text headers refuse an attachment, location refuses one too, and image, video and
  // document need one (the final check).
  if (t == "none") {
    if (has_attachment) return AppError::validation("select a media header before choosing a template attachment");
    return {};
  }
  if (t == "text") {
    if (blank(h.text) || chars(h.text) > 60)
      return AppError::validation("Meta template text headers require up to 60 characters");
    if (has_attachment) return AppError::validation("text headers cannot include a media attachment");
    auto keys = PV_TRY(meta_placeholder_keys(h.text));
    // A text header holds at most one placeholder, and its mapping must exist exactly when that
    // placeholder does. "Hi {{name}}" needs a mapping keyed "name"; "Hi there" must have none.
    if (keys.size() > 1 || (keys.size() == 1) != h.parameter.has_value())
      return AppError::validation("the Meta text header mapping must match its single optional variable");
    if (h.parameter) {
      // The header mapping follows the template-wide format, so with numbered format its key must
      // be a positive number such as "1".
      PV_TRY_VOID(validate_template_mapping(*h.parameter, c.parameter_format));
      if (h.parameter->key != keys[0])
        return AppError::validation("the Meta text header variable and mapping must match");
    }
    return {};
  }
  if (t == "location") {
    if (has_attachment || blank(h.latitude) || blank(h.longitude) || blank(h.location_name) ||
        blank(h.location_address))
      return AppError::validation("Meta location headers require coordinates, name, and address");
    return {};
  }
  if (!has_attachment) return AppError::validation("the selected Meta media header requires a reusable attachment");
  return {};
}

}  // namespace

Result<void> validate_campaign_template_name(std::string_view name) {
  if (!meta_templates::is_valid_meta_template_name(name))
    return AppError::validation("the Meta template name must use lowercase letters, numbers, and underscores");
  return {};
}

Result<void> validate_campaign_template_language(std::string_view code) {
  if (!meta_templates::is_supported_meta_template_language(code))
    return AppError::validation("the Meta template language code is invalid");
  return {};
}

Result<std::vector<std::string>> meta_placeholder_keys(std::string_view text) { return scan(text, false); }
Result<std::vector<std::string>> template_parameter_keys(std::string_view text) { return scan(text, true); }

std::optional<uint64_t> parse_unsigned_key(std::string_view key) {
  // One leading plus is dropped: "+007" gives 7, while "+" or "" give none.
  if (!key.empty() && key[0] == '+') key.remove_prefix(1);
  if (key.empty()) return std::nullopt;
  uint64_t v = 0;
  for (char c : key) {
    if (!is_ascii_digit(c)) return std::nullopt;
    uint64_t d = static_cast<uint64_t>(c - '0');
    // Before multiplying, this checks that v * 10 + d stays within uint64, so a 21-digit key
    // returns none instead of wrapping.
    if (v > (UINT64_MAX - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

Result<void> validate_template_mapping(const MetaTemplateParameterMapping& m, std::string_view format) {
  if (blank(m.value) || chars(m.value) > 1024)
    return AppError::validation("Meta parameter values must contain 1 to 1,024 characters");
  std::string_view key = text::trim_unicode(m.key);
  bool ok;
  // Numbered keys must be positive numbers: "1" and "02" pass, "0" fails. Named keys start with a
  // lowercase ASCII letter and go on with lowercase letters, digits or underscores, so
  // "first_name" passes and "First" fails.
  if (format == "numbered") {
    auto n = parse_unsigned_key(key);
    ok = n && *n > 0;
  } else {
    ok = !key.empty() && key[0] >= 'a' && key[0] <= 'z';
    for (char c : key) ok = ok && ((c >= 'a' && c <= 'z') || is_ascii_digit(c) || c == '_');
  }
  if (!ok) return AppError::validation("Meta parameter names must match the selected Name or Number format");
  return {};
}

bool meta_button_combination_is_valid(const std::vector<MetaTemplateButtonConfig>& buttons) {
  std::map<std::string, int> counts;
  std::vector<size_t> quick;
  for (size_t i = 0; i < buttons.size(); ++i) {
    counts[buttons[i].type]++;
    if (buttons[i].type == "quick_reply") quick.push_back(i);
  }
  // At most two URL buttons are allowed, and at most one each of phone, voice call, copy code and
  // flow. Quick replies have no count limit here.
  if (counts["url"] > 2 || counts["phone_number"] > 1 || counts["voice_call"] > 1 || counts["copy_code"] > 1 ||
      counts["flow"] > 1)
    return false;
  if (quick.empty()) return true;
  // Quick replies must sit together at the start or end of the list. [reply, reply, url] passes;
  // [url, reply, phone] and [reply, url, reply] fail.
  for (size_t i = 1; i < quick.size(); ++i)
    if (quick[i] != quick[i - 1] + 1) return false;
  return quick.front() == 0 || quick.back() == buttons.size() - 1;
}

std::optional<std::string> meta_button_url_type(const MetaTemplateButtonConfig& b) {
  // An explicit urlType wins. Without one, a value that parses as an http address and holds no
  // "{{" is static, and anything else, such as a value with a placeholder, is dynamic.
  if (b.url_type) {
    if (*b.url_type == "static" || *b.url_type == "dynamic") return *b.url_type;
    return std::nullopt;
  }
  return is_valid_static_website_url(b.value) ? "static" : "dynamic";
}

bool is_runtime_template_button(const MetaTemplateButtonConfig& b) {
  // Dynamic URLs, flows, copy codes and quick replies always carry a per-message value. A voice
  // call does so only with a ttl or a value. Phone and static URL buttons never do.
  if (b.type == "url") return meta_button_url_type(b) == "dynamic";
  if (b.type == "flow" || b.type == "copy_code" || b.type == "quick_reply") return true;
  if (b.type == "voice_call") return b.ttl_minutes.has_value() || !blank(b.value);
  return false;
}

bool looks_like_absolute_website_url(std::string_view text) {
  std::string t = text::ascii_lower(text::trim_unicode(text));
  // rfind at position 0 is a prefix test. Case and surrounding whitespace are ignored, so an
  // upper-case HTTPS prefix after spaces still counts.
  return t.rfind("https://", 0) == 0 || t.rfind("http://", 0) == 0;
}

bool is_valid_static_website_url(std::string_view text) {
  std::string_view t = text::trim_unicode(text);
  if (t.find("{{") != std::string_view::npos) return false;
  return parses_as_http_url_with_host(t);
}

bool valid_flow_action_data(std::string_view text) {
  std::string_view t = text::trim_unicode(text);
  // Empty or blank data is read as "{}" and passes. Otherwise the text must parse to a JSON
  // object, so a parsed array fails.
  std::string doc = t.empty() ? std::string("{}") : std::string(t);
  std::string error;
  auto v = parse_strict(doc, &error);
  return v && v->is_object();
}

Result<void> validate_meta_template_config(const CampaignDraftInput& draft) {
  const MetaTemplateConfig& c = draft.meta_template_config;
  if (c.parameter_format != "named" && c.parameter_format != "numbered")
    return AppError::validation("the Meta template variable format must be Name or Number");
  // Body placeholders are read in plain mode first. More than 50 of them, or more than 50
  // mappings, fail.
  auto p = PV_TRY(meta_placeholder_keys(draft.message_body));
  if (p.size() > 50 || c.body_parameters.size() > 50)
    return AppError::validation("a Meta template campaign can use at most 50 body parameters");
  if (!c.body_parameters.empty()) {
    std::vector<std::string> expected;
    // With mappings, numbered format needs the body keys to be exactly "1", "2", ... in order, so
    // "{{2}} {{1}}" fails. Named format needs the trimmed mapping keys to equal the body keys in
    // order, repeats included.
    if (c.parameter_format == "numbered") {
      for (size_t i = 1; i <= p.size(); ++i) expected.push_back(std::to_string(i));
    } else {
      expected = p;
    }
    // For named format p == expected always holds, so only the count and the per-key loop decide.
    bool match = p == expected && c.body_parameters.size() == expected.size();
    for (size_t i = 0; match && i < expected.size(); ++i)
      match = text::trim_unicode(c.body_parameters[i].key) == expected[i];
    if (!match) return AppError::validation("Meta body variables and parameter mappings must match exactly");
    for (const auto& m : c.body_parameters) PV_TRY_VOID(validate_template_mapping(m, c.parameter_format));
  } else if (!p.empty()) {
    // Without mappings, the body placeholders are treated as campaign variables and must pass the
    // stricter scan.
    PV_TRY_VOID(template_parameter_keys(draft.message_body));
  }
  // The footer may hold no placeholder and at most 60 characters.
  if (chars(c.footer) > 60 || c.footer.find("{{") != std::string::npos)
    return AppError::validation("Meta template footers must be static text up to 60 characters");
  PV_TRY_VOID(validate_header(c, draft.attachment_id.has_value()));
  if (c.buttons.size() > 10) return AppError::validation("Meta templates can configure at most 10 buttons");
  if (!meta_button_combination_is_valid(c.buttons))
    return AppError::validation("the Meta template button combination is invalid");
  for (const auto& b : c.buttons)
    if (!valid_button(b)) return AppError::validation(kButtonMessage);
  return {};
}

}  // namespace campaigns
