/*
 * Turns the components of a listed WhatsApp template into the local body text and configuration,
 * carrying over the values the user mapped in the existing local copy. Components are read by
 * their upper-cased type. Unknown components and malformed entries are skipped, but an unsupported
 * button or a missing body fails the whole conversion. Body parameters take their old values by
 * key, then by position, then as a self-mapping for known contact fields. Buttons are matched to
 * the old ones by index.
 */
#include "application/meta_template_sync/content_conversion.h"

#include <map>

#include "application/meta_template_sync/placeholders.h"
#include "common/text_rules.h"
#include "common/unicode_text.h"

using nlohmann::json;

namespace meta_template_sync {

namespace {

// A member as text when it is a string; `dflt` when absent or of another type.
std::string str_of(const json& obj, const char* key, const std::string& dflt = "") {
  if (!obj.is_object()) return dflt;
  auto it = obj.find(key);
  return it != obj.end() && it->is_string() ? it->get<std::string>() : dflt;
}

const json* member(const json* obj, const char* key) {
  if (!obj || !obj->is_object()) return nullptr;
  auto it = obj->find(key);
  return it == obj->end() ? nullptr : &*it;
}

json default_header() {
  return json{{"type", "none"}, {"text", ""}, {"latitude", ""}, {"longitude", ""}, {"locationName", ""},
              {"locationAddress", ""}};
}

Result<json> convert_button(const json& b, const json* existing_button) {
  std::string kind = text::ascii_upper(str_of(b, "type"));
  std::string label = str_of(b, "text");
  std::string existing_value;
  if (const json* v = member(existing_button, "value"); v && v->is_string()) existing_value = v->get<std::string>();
  if (kind == "URL") {
    std::string url = str_of(b, "url");
    // A URL containing {{1}} is dynamic, so its value is the user's mapping kept from the old
    // button. A static URL uses the URL itself as its value.
    bool dynamic = url.find("{{1}}") != std::string::npos;
    return json{{"type", "url"}, {"text", label}, {"value", dynamic ? existing_value : url},
                {"url", url}, {"urlType", dynamic ? "dynamic" : "static"}};
  }
  if (kind == "PHONE_NUMBER") return json{{"type", "phone_number"}, {"text", label}, {"value", str_of(b, "phone_number")}};
  if (kind == "QUICK_REPLY") return json{{"type", "quick_reply"}, {"text", label}, {"value", existing_value}};
  // Meta lists no usable label for copy-code buttons.
  if (kind == "COPY_CODE") return json{{"type", "copy_code"}, {"text", "Copy offer code"}, {"value", existing_value}};
  if (kind == "VOICE_CALL") return json{{"type", "voice_call"}, {"text", label}, {"value", existing_value}};
  if (kind == "FLOW") {
    // When the old button has no string flowActionData, "{}" is used; flow_action defaults to
    // NAVIGATE.
    std::string action_data = "{}";
    if (const json* d = member(existing_button, "flowActionData"); d && d->is_string()) action_data = d->get<std::string>();
    return json{{"type", "flow"},
                {"text", label},
                {"value", existing_value},
                {"flowId", str_of(b, "flow_id")},
                {"flowAction", str_of(b, "flow_action", "NAVIGATE")},
                {"navigateScreen", str_of(b, "navigate_screen")},
                {"flowActionData", action_data}};
  }
  // Any other button type fails the whole conversion, not just that button.
  return AppError::transport_unavailable("META_TEMPLATE_BUTTON_UNSUPPORTED");
}

}  // namespace

Result<RemoteContent> remote_content(const MetaTemplateRemote& remote, const json* existing) {
  const json& components = remote.components;
  if (!components.is_array()) return AppError::transport_unavailable("META_TEMPLATE_COMPONENTS_INVALID");
  json header = default_header();
  std::string footer, body;
  json buttons = json::array();
  const json* existing_buttons = member(existing, "buttons");
  // A non-array "buttons" member is treated as absent, so the per-index lookup below never indexes
  // a non-array.
  if (existing_buttons && !existing_buttons->is_array()) existing_buttons = nullptr;

  for (const json& comp : components) {
    if (!comp.is_object()) continue;
    auto t = comp.find("type");
    if (t == comp.end() || !t->is_string()) continue;
    std::string type = text::ascii_upper(t->get<std::string>());
    if (type == "HEADER") {
      // A missing format counts as text. The format is lower-cased into the header type, for
      // example "IMAGE" becomes "image". Only text headers fill in text and a parameter; other
      // headers keep the default fields.
      std::string kind = text::ascii_lower(str_of(comp, "format", "TEXT"));
      header["type"] = kind;
      if (kind == "text") {
        std::string htext = str_of(comp, "text");
        auto names = PV_TRY(extract_variables(htext));
        header["text"] = htext;
        if (!names.empty()) {
          std::string value;
          const json* p = member(member(existing, "header"), "parameter");
          if (const json* v = member(p, "value"); v && v->is_string()) value = v->get<std::string>();
          // Only the first variable of the header text gets a parameter. Its value comes from the
          // old header parameter whatever that parameter's key was.
          header["parameter"] = json{{"key", names.front()}, {"value", value}};
        }
      }
    } else if (type == "BODY") {
      // If several BODY components appear, the last one wins, and the same holds for FOOTER.
      body = str_of(comp, "text");
    } else if (type == "FOOTER") {
      footer = str_of(comp, "text");
    } else if (type == "BUTTONS") {
      auto list = comp.find("buttons");
      if (list == comp.end() || !list->is_array()) continue;
      size_t i = 0;
      for (const json& b : *list) {
        const json* prior = existing_buttons && existing_buttons->size() > i ? &(*existing_buttons)[i] : nullptr;
        buttons.push_back(PV_TRY(convert_button(b, prior)));
        ++i;
      }
    }
  }
  if (is_blank(body)) return AppError::transport_unavailable("META_TEMPLATE_BODY_MISSING");
  auto names = PV_TRY(extract_variables(body));

  // One non-numeric name makes the whole format named. For example, {{1}} together with
  // {{first_name}} gives "named".
  bool named = false;
  for (const auto& n : names)
    if (n.find_first_not_of("0123456789") != std::string::npos) named = true;

  std::map<std::string, std::string> by_key;
  std::vector<std::string> in_order;
  if (const json* params = member(existing, "bodyParameters"); params && params->is_array()) {
    for (const json& e : *params) {
      const json* k = member(&e, "key");
      const json* v = member(&e, "value");
      // Entries without a string value are skipped entirely, so in_order counts only valued
      // entries. The by-key map also needs a string key.
      if (v && v->is_string()) {
        in_order.push_back(v->get<std::string>());
        if (k && k->is_string()) by_key[k->get<std::string>()] = v->get<std::string>();
      }
    }
  }
  // Example: old entries a="x" and b="y" with new names "1" and "2" miss by key, but the counts
  // match, so the values become "x" and "y" by position. A new name "first_name" with no old value
  // gets "{{first_name}}"; any other unmatched name gets an empty value.
  bool order_counts = in_order.size() == names.size();
  json params = json::array();
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string& n = names[i];
    std::string value;
    if (auto it = by_key.find(n); it != by_key.end())
      value = it->second;
    else if (order_counts)
      value = in_order[i];
    else if (is_known_crm_key(n))
      value = "{{" + n + "}}";
    params.push_back(json{{"key", n}, {"value", value}});
  }

  RemoteContent out;
  out.body = std::move(body);
  out.config = json{{"parameterFormat", named ? "named" : "numbered"},
                    {"bodyParameters", std::move(params)},
                    {"header", std::move(header)},
                    {"footer", footer},
                    {"buttons", std::move(buttons)}};
  return out;
}

}  // namespace meta_template_sync
