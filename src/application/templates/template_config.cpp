/*
 * Checks the structure of a template's WhatsApp configuration held as ojson, and supplies the
 * default configuration. validate_meta_template_config checks parameterFormat and the header type,
 * then the number of buttons of each type and the grouping of quick replies, and last hands each
 * button to valid_button for its text and value limits. text_member reads every string member, so
 * a missing or mistyped member reads as empty instead of throwing. is_valid_static_website_url
 * also serves as the static-URL test for url buttons.
 */
#include "application/templates/template_config.h"

#include <map>

#include "common/unicode_text.h"
#include "common/url.h"

namespace templates {

namespace {

// A member read as text: absent or of another type reads as empty.
std::string text_member(const ojson& obj, const char* key) {
  if (!obj.is_object()) return {};
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_string()) return {};
  return it->get<std::string>();
}

bool starts_with_scheme(const std::string& v, std::string_view scheme) {
  if (v.size() < scheme.size()) return false;
  for (size_t i = 0; i < scheme.size(); ++i) {
    char c = v[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != scheme[i]) return false;
  }
  return true;
}

bool valid_dynamic_url(const std::string& v) {
  return !v.empty() && !starts_with_scheme(v, "http://") && !starts_with_scheme(v, "https://");
}

bool valid_button(const ojson& b) {
  std::string type = text_member(b, "type");
  std::string text = trim_unicode(text_member(b, "text"));
  std::string value = trim_unicode(text_member(b, "value"));
  size_t text_len = count_chars(text);
  size_t value_len = count_chars(value);
  // Trimmed button text must be 1 to 20 characters for voice_call and 1 to 25 for every other
  // type.
  if (text_len == 0 || text_len > (type == "voice_call" ? 20u : 25u)) return false;
  if (type == "url") {
    bool has_url_type = b.is_object() && b.contains("urlType") && b["urlType"].is_string();
    std::string url_type = text_member(b, "urlType");
    // Without a string urlType, the value may pass as either static or dynamic. A urlType other
    // than "static" or "dynamic" is refused.
    if (!has_url_type) return is_valid_static_website_url(value) || valid_dynamic_url(value);
    if (url_type == "static") return is_valid_static_website_url(value);
    if (url_type == "dynamic") return valid_dynamic_url(value);
    return false;
  }
  if (type == "flow") {
    if (value_len < 1 || value_len > 1024) return false;
    // flowActionData falls back to "{}" when absent or not a string, and must parse strictly to a
    // JSON object, so "[]" is refused.
    std::string data = "{}";
    if (b.is_object() && b.contains("flowActionData") && b["flowActionData"].is_string())
      data = b["flowActionData"].get<std::string>();
    std::string err;
    auto parsed = parse_strict(data, &err);
    return parsed && parsed->is_object();
  }
  if (type == "copy_code") return value_len >= 1 && value_len <= 20;
  if (type == "voice_call") {
    // ttlMinutes is optional. When present it must be an integer from 1 to 43200, tested in
    // whichever integer form the parser stored, so a negative number is read as signed.
    if (b.is_object() && b.contains("ttlMinutes")) {
      const auto& ttl = b["ttlMinutes"];
      if (!ttl.is_number_integer()) return false;
      if (ttl.is_number_unsigned()) {
        auto n = ttl.get<uint64_t>();
        if (n < 1 || n > 43200) return false;
      } else {
        auto n = ttl.get<int64_t>();
        if (n < 1 || n > 43200) return false;
      }
    }
    // A voice_call value may be empty, up to 512 characters.
    return value_len <= 512;
  }
  if (type == "quick_reply" || type == "phone_number") return value_len >= 1;
  // Any other type is refused, including a missing or non-string type, which text_member reads as
  // empty.
  return false;
}

}  // namespace

bool is_valid_static_website_url(const std::string& value) {
  // Refused before parsing, so an address that holds a placeholder never counts as static.
  if (value.find("{{") != std::string::npos) return false;
  auto u = parse_url(value);
  return u && (u->scheme == "http" || u->scheme == "https") && !u->host.empty();
}

ojson default_meta_template_config() {
  ojson header = ojson::object();
  header["type"] = "none";
  header["text"] = "";
  header["latitude"] = "";
  header["longitude"] = "";
  header["locationName"] = "";
  header["locationAddress"] = "";
  ojson c = ojson::object();
  c["parameterFormat"] = "named";
  c["bodyParameters"] = ojson::array();
  c["header"] = std::move(header);
  c["footer"] = "";
  c["buttons"] = ojson::array();
  return c;
}

Result<void> validate_meta_template_config(const ojson& config) {
  if (!config.is_object() || !config.contains("buttons") || !config["buttons"].is_array())
    return AppError::validation("invalid Meta template buttons");
  auto refuse = [] { return AppError::validation("invalid Meta template component configuration"); };
  std::string format = text_member(config, "parameterFormat");
  if (format != "named" && format != "numbered") return refuse();
  // A missing header, or a header without a string type, gives an empty type and is refused.
  std::string header_type = config.contains("header") ? text_member(config["header"], "type") : std::string();
  static const char* kHeaders[] = {"none", "text", "image", "video", "document", "location"};
  bool header_ok = false;
  for (const char* h : kHeaders) header_ok = header_ok || header_type == h;
  if (!header_ok) return refuse();
  const auto& buttons = config["buttons"];
  if (buttons.size() > 10) return refuse();
  std::map<std::string, int> counts;
  std::vector<size_t> quick;
  for (size_t i = 0; i < buttons.size(); ++i) {
    std::string type = text_member(buttons[i], "type");
    ++counts[type];
    if (type == "quick_reply") quick.push_back(i);
  }
  // std::map operator[] inserts 0 for a type not seen, so absent types count as zero.
  if (counts["url"] > 2 || counts["phone_number"] > 1 || counts["voice_call"] > 1 || counts["copy_code"] > 1 ||
      counts["flow"] > 1)
    return refuse();
  // Quick replies must be contiguous and stand at the start or at the end. With 4 buttons, indices
  // {0,1} or {2,3} pass; {1,2} fails the position check and {0,2} fails the contiguity check.
  if (!quick.empty()) {
    size_t first = quick.front(), last = quick.back();
    if (last - first + 1 != quick.size()) return refuse();
    if (first != 0 && last != buttons.size() - 1) return refuse();
  }
  // Per-button checks run after the count and grouping checks; every failure returns the same
  // generic error.
  for (const auto& b : buttons)
    if (!valid_button(b)) return refuse();
  return {};
}

}  // namespace templates
