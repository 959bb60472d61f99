/*
 * Drafts a WhatsApp message template with an AI provider and checks the reply before it reaches
 * the caller. generate validates the request, reads the AI settings and the stored key, and picks
 * the endpoint and request function for the configured provider. It then sends generation_prompt
 * together with provider_schema. The reply text goes through parse_provider_draft for its JSON
 * shape and normalize_generated for its content, and normalize_generated also builds the template
 * configuration. kContactVariables feeds both the prompt and the body check, so the variables
 * offered are the only ones accepted.
 */
#include "application/ai_drafting/ai_drafting.h"

#include <algorithm>
#include <array>

#include "application/ai_drafting/ai_endpoints.h"
#include "application/ai_drafting/ai_provider_requests.h"
#include "application/ai_drafting/ai_settings.h"
#include "application/meta_template_sync/placeholders.h"
#include "application/meta_template_sync/submission_rules.h"
#include "common/text_rules.h"
#include "common/unicode_text.h"
#include "common/url.h"
#include "domain/meta_templates/template_rules.h"

using nlohmann::json;

namespace {

// The contact variables a draft may use, in the order the prompt lists them.
constexpr std::array<std::string_view, 18> kContactVariables = {
    "first_name", "last_name",          "display_name", "email",         "phone",      "address",
    "postal_code", "company",           "job_title",    "country_name",  "preferred_language", "birthday",
    "customer_type", "currency_code",   "tax_number",   "consent_state", "source_name", "notes"};

// One validation error code covers every fault in a provider reply, so callers get no detail on
// which check failed.
AppError invalid_response() { return AppError::validation("AI_TEMPLATE_INVALID_RESPONSE"); }

// The first n characters (code points) of a text.
std::string take_chars(std::string_view s, size_t n) {
  // Steps over whole UTF-8 sequences; the min guards against a final sequence whose length runs
  // past the end. Example: take_chars("héllo", 2) gives "hé", which is three bytes.
  size_t i = 0;
  for (size_t count = 0; i < s.size() && count < n; ++count) {
    size_t len = 1;
    decode_utf8_at(s, i, len);
    i += len;
  }
  return std::string(s.substr(0, std::min(i, s.size())));
}

// Removes only leading and trailing underscores: "__promo_day_" becomes "promo_day".
std::string strip_underscores(std::string_view s) {
  while (!s.empty() && s.front() == '_') s.remove_prefix(1);
  while (!s.empty() && s.back() == '_') s.remove_suffix(1);
  return std::string(s);
}

// The pointer points into obj, so it is valid only while obj lives. A missing key and a non-string
// value, null included, both give nullptr.
const std::string* string_member(const ojson& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_string()) return nullptr;
  return &it->get_ref<const std::string&>();
}

bool is_web_url(const std::string& text) {
  auto p = parse_url(text);
  return p && (p->scheme == "http" || p->scheme == "https") && !p->host.empty();
}

}  // namespace

ojson to_json(const GeneratedAiTemplateDto& d) {
  return ojson{{"name", d.name},
               {"category", d.category},
               {"body", d.body},
               {"language", d.language},
               {"metaTemplateConfig", ojson(d.meta_template_config)},
               {"warnings", d.warnings},
               {"provider", d.provider},
               {"model", d.model}};
}

Result<ProviderTemplateDraft> parse_provider_draft(const std::string& text) {
  std::string err;
  auto v = parse_strict(text, &err);
  if (!v || !v->is_object()) return invalid_response();
  ProviderTemplateDraft d;
  // fields and keys are parallel arrays, so their orders must stay matched; keys other than these
  // and buttons are not looked at here.
  std::string* fields[] = {&d.name, &d.body, &d.header_type, &d.header_text, &d.footer};
  const char* keys[] = {"name", "body", "header_type", "header_text", "footer"};
  for (size_t i = 0; i < 5; ++i) {
    const std::string* s = string_member(*v, keys[i]);
    if (!s) return invalid_response();
    *fields[i] = *s;
  }
  auto buttons = v->find("buttons");
  if (buttons == v->end() || !buttons->is_array()) return invalid_response();
  for (const auto& b : *buttons) {
    if (!b.is_object()) return invalid_response();
    ProviderTemplateButton out;
    const std::string* parts[4] = {string_member(b, "type"), string_member(b, "text"), string_member(b, "value"),
                                   string_member(b, "url")};
    if (!parts[0] || !parts[1] || !parts[2] || !parts[3]) return invalid_response();
    // Empty strings pass here; emptiness and allowed values are checked in normalize_generated.
    out = {*parts[0], *parts[1], *parts[2], *parts[3]};
    d.buttons.push_back(std::move(out));
  }
  return d;
}

std::string generation_prompt(const GenerateAiTemplateInput& input) {
  std::string variables;
  // Joined with ", " in list order for the prompt's variables rule.
  for (auto v : kContactVariables) {
    if (!variables.empty()) variables += ", ";
    variables += v;
  }
  std::string language(trim_unicode_view(input.language));
  // The category is trimmed and upper-cased, so " marketing " is sent as MARKETING; the language
  // and description are only trimmed.
  std::string category = text::ascii_upper(trim_unicode_view(input.category));
  std::string description(trim_unicode_view(input.description));
  const std::string lines[] = {
      "Create one WhatsApp Business message template from the user's description.",
      "Required Meta language code: " + language + ". Required category: " + category + ".",
      "User description:",
      description,
      "",
      "Follow these rules exactly:",
      "- Return the requested JSON only.",
      "- name: lowercase ASCII letters, numbers, and underscores only; maximum 512 characters.",
      "- body: 1 to 4096 characters, useful and natural in the requested language.",
      "- Use WhatsApp formatting only when helpful: *bold*, _italic_, ~strikethrough~, or ```monospace```.",
      "- A variable must never be the first or last content in the body. Do not place variables next to each other.",
      "- Use named variables only from this exact list: " + variables + ". Format them like {{first_name}}.",
      "- header_type must be none, text, image, video, or document. A text header is at most 60 characters and "
      "contains no variable.",
      "- footer is optional, contains no variable, and is at most 60 characters.",
      "- Add at most three buttons. Supported button types are quick_reply, url, phone_number, and copy_code.",
      "- Never invent a website URL, phone number, offer code, legal claim, discount, deadline, or business fact. "
      "Only use one supplied by the user.",
      "- For a static URL button, set value and url to the same complete http or https URL. Otherwise set url to an "
      "empty string.",
      "- For a quick reply, use a short lowercase payload in value. For a phone button, put the international number "
      "in value.",
      "- If the request is incomplete, create conservative editable copy without fabricating facts.",
  };
  std::string out;
  for (const auto& line : lines) {
    // A newline precedes each line but the first, so the empty entry yields a blank line between
    // the description and the rules.
    if (!out.empty() || &line != &lines[0]) out += '\n';
    out += line;
  }
  return out;
}

Result<GeneratedAiTemplateDto> normalize_generated(const ProviderTemplateDraft& draft,
                                                   const GenerateAiTemplateInput& input, const std::string& provider,
                                                   const std::string& model) {
  // The name is trimmed, stripped of underscores and trimmed again; upper-case letters are
  // rejected rather than lowered. Example: " _promo_1_ " becomes "promo_1", while "Promo" fails.
  // Once the check passes, bytes equal characters, so the 512 limit holds either way.
  std::string name(trim_unicode_view(strip_underscores(trim_unicode_view(draft.name))));
  if (name.empty() || name.size() > 512 ||
      !std::all_of(name.begin(), name.end(),
                   [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; }))
    return invalid_response();
  std::string body(trim_unicode_view(draft.body));
  // An over-long footer, header text, button label or value is cut, not rejected: footer and
  // header text at 60 code points, labels at 25 and values at 512.
  std::string footer = take_chars(trim_unicode_view(draft.footer), 60);
  std::string header_type = text::ascii_lower(trim_unicode_view(draft.header_type));
  if (header_type != "none" && header_type != "text" && header_type != "image" && header_type != "video" &&
      header_type != "document")
    return invalid_response();
  // Header text is kept only for a text header; for media headers or none it is dropped.
  std::string header_text = header_type == "text" ? take_chars(trim_unicode_view(draft.header_text), 60) : "";
  // This check runs after the cut, so a "{{" that lay beyond the 60th character is removed rather
  // than rejected.
  if (header_text.find("{{") != std::string::npos || footer.find("{{") != std::string::npos) return invalid_response();

  auto scan = meta_template_sync::scan_placeholders(body, false);
  // Any "{{" or "}}" left in scan.rest after the scan rejects the draft, as does any scanned name
  // outside kContactVariables.
  if (scan.rest.find("{{") != std::string::npos || scan.rest.find("}}") != std::string::npos) return invalid_response();
  std::vector<std::string> variables;
  for (auto n : scan.names) {
    if (std::find(kContactVariables.begin(), kContactVariables.end(), n) == kContactVariables.end())
      return invalid_response();
    // Keeps the first occurrence of each name in body order: first_name, company, first_name gives
    // first_name, company.
    if (std::find(variables.begin(), variables.end(), n) == variables.end()) variables.emplace_back(n);
  }

  json buttons = json::array();
  // Buttons past the third are dropped without error.
  for (size_t i = 0; i < draft.buttons.size() && i < 3; ++i) {
    const auto& b = draft.buttons[i];
    std::string type = text::ascii_lower(trim_unicode_view(b.type));
    if (type != "quick_reply" && type != "url" && type != "phone_number" && type != "copy_code")
      return invalid_response();
    std::string label = take_chars(trim_unicode_view(b.text), 25);
    std::string value = take_chars(trim_unicode_view(b.value), 512);
    // An empty label or value after trimming rejects the draft, even for a url button whose value
    // is later replaced by its url.
    if (label.empty() || value.empty()) return invalid_response();
    // A url button must carry a full http or https URL; it is written as static, with value and
    // url both set to that URL.
    if (type == "url") {
      std::string url(trim_unicode_view(b.url));
      if (!is_web_url(url)) return invalid_response();
      buttons.push_back(json{{"type", "url"}, {"text", label}, {"value", url}, {"url", url}, {"urlType", "static"}});
    } else {
      // Other button types keep their value and drop the provider's url field.
      buttons.push_back(json{{"type", type}, {"text", label}, {"value", value}});
    }
  }

  json params = json::array();
  // Each used variable becomes a named body parameter whose value is its own placeholder, e.g. key
  // first_name with value {{first_name}}.
  for (const auto& v : variables) params.push_back(json{{"key", v}, {"value", "{{" + v + "}}"}});
  // The location fields are always empty strings, since no location header type passes the earlier
  // check.
  json config{{"parameterFormat", "named"},
              {"bodyParameters", std::move(params)},
              {"header",
               {{"type", header_type},
                {"text", header_text},
                {"latitude", ""},
                {"longitude", ""},
                {"locationName", ""},
                {"locationAddress", ""}}},
              {"footer", footer},
              {"buttons", std::move(buttons)}};

  GeneratedAiTemplateDto out;
  out.name = name;
  out.category = text::ascii_upper(trim_unicode_view(input.category));
  out.body = body;
  out.language = std::string(trim_unicode_view(input.language));
  // validate_submission is the final gate; its own message is discarded and the invalid-response
  // code is returned.
  meta_template_sync::SubmissionFields check{out.name, std::string_view(out.language), out.body, out.category, &config};
  if (!meta_template_sync::validate_submission(check).ok()) return invalid_response();
  out.meta_template_config = std::move(config);
  // Media headers get a warning because the draft carries no media sample.
  if (header_type == "image" || header_type == "video" || header_type == "document")
    out.warnings.push_back("media_sample_required");
  out.provider = provider;
  out.model = model;
  return out;
}

namespace AiTemplateService {

Result<GeneratedAiTemplateDto> generate(AppState& state, const GenerateAiTemplateInput& input, AiClientLimits limits) {
  // These request checks run before any settings are read, so a bad request fails without touching
  // the store or the network.
  size_t described = count_chars(trim_unicode_view(input.description));
  if (described < 10 || described > 2000)
    return AppError::validation("the template description must contain 10 to 2000 characters");
  if (!meta_templates::is_supported_meta_template_language(input.language))
    return AppError::validation("invalid Meta template language code");
  std::string category = text::ascii_upper(trim_unicode_view(input.category));
  if (category != "MARKETING" && category != "UTILITY" && category != "AUTHENTICATION")
    return AppError::validation("Meta template category must be Marketing, Utility, or Authentication");

  auto settings = PV_TRY(read_settings(state));
  if (!settings.enabled) return AppError::conflict("AI_TEMPLATE_PROVIDER_DISABLED");
  auto credential = PV_TRY(read_credential(state));
  // A stored key for a provider other than the selected one counts as missing.
  if (!credential || credential->provider != settings.provider)
    return AppError::auth_required("AI_TEMPLATE_API_KEY_MISSING");
  std::string model = PV_TRY(resolve_provider_model(settings.provider, settings.model));

  AiEndpoints endpoints = ai_endpoints_from_environment();
  // claude and gemini select their own endpoints; any other provider name uses the OpenAI
  // endpoint.
  const AiEndpoint& endpoint = settings.provider == "claude"   ? endpoints.claude
                               : settings.provider == "gemini" ? endpoints.gemini
                                                               : endpoints.openai;
  auto client = PV_TRY(AiHttpClient::create(endpoint, limits));
  std::string prompt = generation_prompt(input);
  json schema = provider_schema();
  std::string text;
  if (settings.provider == "openai")
    text = PV_TRY(request_openai(*client, credential->api_key, model, prompt, schema));
  else if (settings.provider == "claude")
    text = PV_TRY(request_claude(*client, credential->api_key, model, prompt, schema));
  else
    text = PV_TRY(request_gemini(*client, credential->api_key, model, prompt, schema));
  auto draft = PV_TRY(parse_provider_draft(text));
  // The provider name and the resolved model go into the result alongside the checked template.
  return normalize_generated(draft, input, settings.provider, model);
}

}  // namespace AiTemplateService
