/*
 * Builds the per-recipient body parameters, header and buttons of a WhatsApp template message from
 * one recipient's stored variables. The variables JSON is first loaded into a RecipientVariables,
 * and then each body mapping, the header values and each runtime button are rendered against it.
 * The first value that is missing, or blank where a value is needed, ends the call with a
 * Validation error. Numbered body mappings are put in numeric key order first. Without mappings,
 * the body's own placeholder keys are filled directly, with empty text for absent variables.
 */
#include "application/audiences/template_send.h"

#include <algorithm>
#include <limits>

#include "application/audiences/audience_evaluation.h"
#include "application/campaigns/template_config_rules.h"
#include "common/text_rules.h"

namespace campaigns {

namespace {

// A numbered key as an unsigned number; anything else (blank, a space, a
// minus sign, an overflow) sorts after every number.
uint64_t numbered_sort_key(std::string_view key) {
  constexpr uint64_t kLast = std::numeric_limits<uint64_t>::max();
  // Only one leading plus is dropped, so "+3" sorts as 3 while "++3" sorts after every number.
  if (!key.empty() && key[0] == '+') key.remove_prefix(1);
  if (key.empty()) return kLast;
  uint64_t n = 0;
  for (char ch : key) {
    if (ch < '0' || ch > '9') return kLast;
    uint64_t d = static_cast<uint64_t>(ch - '0');
    // This check runs before multiplying because n*10+d exceeds the maximum exactly when n >
    // (max-d)/10, so a key of 21 digits returns kLast instead of wrapping around.
    if (n > (kLast - d) / 10) return kLast;
    n = n * 10 + d;
  }
  return n;
}

bool blank(std::string_view s) { return text::trim_unicode(s).empty(); }

}  // namespace

Result<PreparedTemplateSend> prepare_template_send(const MetaTemplateConfig& config, const std::string& body,
                                                   const std::string& variables_json) {
  RecipientVariables vars;
  {
    auto parsed = nlohmann::json::parse(variables_json, nullptr, false);
    if (!parsed.is_object()) return AppError::internal("campaign template variables are invalid");
    for (const auto& [k, v] : parsed.items()) {
      if (!v.is_string()) return AppError::internal("campaign template variables are invalid");
      vars.append(k, v.get_ref<const std::string&>());  // an object's keys are unique
    }
  }
  const bool named = config.parameter_format == "named";
  PreparedTemplateSend out;

  std::vector<MetaTemplateParameterMapping> mappings = config.body_parameters;
  // Keys compare as numbers, so "10" follows "2". The stable sort keeps keys with equal sort
  // values, such as two non-numeric ones, in their configured order.
  if (config.parameter_format == "numbered" && mappings.size() >= 2)
    std::stable_sort(mappings.begin(), mappings.end(), [](const auto& a, const auto& b) {
      return numbered_sort_key(a.key) < numbered_sort_key(b.key);
    });
  if (!mappings.empty()) {
    for (const auto& m : mappings) {
      Rendered r = render(m.value, vars);
      // A value that renders to whitespace only counts as missing here.
      if (r.missing || blank(r.text)) return AppError::validation("a required Meta template parameter is missing");
      out.body_parameters.push_back(
          CampaignTemplateParameter{std::move(r.text), named ? std::optional<std::string>(m.key) : std::nullopt});
    }
  } else {
    auto keys = template_parameter_keys(body);
    if (!keys.ok()) return keys.error();
    for (const auto& k : *keys) {
      out.body_parameters.push_back(
          CampaignTemplateParameter{std::string(vars.get(k).value_or(std::string_view())), std::nullopt});
    }
  }

  const auto& h = config.header;
  if (h.type == "location") {
    Rendered lat = render(h.latitude, vars);
    Rendered lon = render(h.longitude, vars);
    Rendered name = render(h.location_name, vars);
    Rendered addr = render(h.location_address, vars);
    // Location values may render blank; only an unresolved variable fails.
    if (lat.missing || lon.missing || name.missing || addr.missing)
      return AppError::validation("the Meta template location has missing values");
    out.header = LocationTemplateHeader{std::move(lat.text), std::move(lon.text), std::move(name.text),
                                        std::move(addr.text)};
  } else if (h.type == "text" && h.parameter) {
    Rendered r = render(h.parameter->value, vars);
    if (r.missing || blank(r.text)) return AppError::validation("the Meta template header parameter is missing");
    out.header = TextTemplateHeader{std::move(r.text),
                                    named ? std::optional<std::string>(h.parameter->key) : std::nullopt};
  }

  uint32_t index = 0;
  for (const auto& b : config.buttons) {
    // The index is taken before non-runtime buttons are skipped, so it is the position in the full
    // list; with a static first button, the second button gets index 1.
    const uint32_t this_index = index++;
    if (!is_runtime_template_button(b)) continue;
    std::string value;
    // A blank configured value is not rendered and leaves the value empty, which only a voice_call
    // button accepts.
    if (!blank(b.value)) {
      Rendered r = render(b.value, vars);
      if (r.missing) return AppError::validation("a Meta template button value is missing");
      value = std::move(r.text);
    }
    if (b.type != "voice_call" && blank(value)) return AppError::validation("a Meta template button value is missing");
    if (b.type == "copy_code" && text::char_count(value) > 20)
      return AppError::validation("a Meta copy offer code exceeds 20 characters");
    std::optional<nlohmann::json> flow;
    if (b.type == "flow") {
      std::string_view data = text::trim_unicode(b.flow_action_data);
      // Blank flow data renders as "{}", so such a button sends an empty object.
      Rendered r = render(data.empty() ? std::string_view("{}") : data, vars);
      if (r.missing) return AppError::validation("Meta Flow action data has a missing value");
      auto parsed = nlohmann::json::parse(r.text, nullptr, false);
      if (!parsed.is_object()) return AppError::validation("Meta Flow action data must be a JSON object");
      flow = std::move(parsed);
    }
    out.buttons.push_back(CampaignTemplateButton{b.type, std::move(value), b.ttl_minutes, std::move(flow), this_index});
  }
  return out;
}

}  // namespace campaigns
