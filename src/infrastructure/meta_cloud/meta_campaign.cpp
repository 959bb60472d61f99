// Campaign sends: plain session messages and approved WhatsApp templates.
#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "common/unicode_text.h"
#include "domain/meta_templates/template_rules.h"
#include "infrastructure/meta_cloud/meta_cloud_transport.h"

using nlohmann::json;
using nlohmann::ordered_json;

namespace meta_cloud {

namespace {
// Used when a trimmed parameter holds fewer than 1 or more than 1,024 characters.
AppError parameter_error() {
  return AppError::validation("Meta template parameters must contain 1 to 1,024 characters");
}

std::optional<double> parse_coordinate(const std::string& text) {
  std::string t = trim_unicode(text);
  if (t.empty()) return std::nullopt;
  errno = 0;
  char* end = nullptr;
  // The text must be used up in full: "45.5" parses, while "45.5N" stops early and is rejected, as
  // are NaN and infinity.
  double v = std::strtod(t.c_str(), &end);
  if (end != t.c_str() + t.size() || std::isnan(v) || std::isinf(v)) return std::nullopt;
  return v;
}
}  // namespace

// Returns the trimmed text, so the value that is sent has no leading or trailing blanks; length is
// counted by count_chars on that trimmed text.
Result<std::string> validate_template_parameter(const std::string& text) {
  std::string t = trim_unicode(text);
  size_t n = count_chars(t);
  if (n < 1 || n > 1024) return parameter_error();
  return t;
}

Result<void> validate_template_parameter_name(const std::string& name) {
  // The 80 limit is counted in bytes, and the first character must be a lowercase letter:
  // "order_id" passes, "1st_item" and "Order" fail.
  bool ok = !name.empty() && name.size() <= 80 && name[0] >= 'a' && name[0] <= 'z';
  for (char c : name) ok = ok && ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_');
  if (!ok) return AppError::validation("named Meta parameters must use lowercase letters, numbers, and underscores");
  return {};
}

Result<double> validate_latitude(const std::string& text) {
  auto v = parse_coordinate(text);
  // Accepts -90 to 90 inclusive after trimming; "90.5" or an empty string fails.
  if (!v || std::fabs(*v) > 90.0) return AppError::validation("the Meta location latitude is invalid");
  return *v;
}

Result<double> validate_longitude(const std::string& text) {
  auto v = parse_coordinate(text);
  if (!v || std::fabs(*v) > 180.0) return AppError::validation("the Meta location longitude is invalid");
  return *v;
}

}  // namespace meta_cloud

using namespace meta_cloud;

// A session text with an attachment goes out as a media message with the body as its text; without
// one, as a plain text message.
Result<SendReceipt> MetaCloudTransport::send_campaign(const SendCampaignRequest& r) const {
  if (r.delivery_mode == "session_text") {
    if (!r.attachment) return send_text(SendTextRequest{r.account_id, r.destination, r.body, r.idempotency_key});
    return send_media(SendMediaRequest{r.account_id, r.destination, r.body, *r.attachment, r.idempotency_key});
  }
  if (r.delivery_mode == "meta_template") return send_template(r);
  return AppError::validation("the campaign delivery mode is invalid");
}

Result<SendReceipt> MetaCloudTransport::send_template(const SendCampaignRequest& r) const {
  // Credentials and the normalized destination are required before any template content is
  // checked.
  auto creds = PV_TRY(load_credentials(r.account_id));
  auto to = PV_TRY(normalize_destination(r.destination));
  std::string name = trim_unicode(r.template_name.value_or(""));
  if (!meta_templates::is_valid_meta_template_name(name))
    return AppError::validation("the Meta template name must use lowercase letters, numbers, and underscores");
  std::string language = trim_unicode(r.template_language.value_or(""));
  if (!meta_templates::is_supported_meta_template_language(language))
    return AppError::validation("the Meta template language code is invalid");

  ordered_json components = ordered_json::array();
  // An attachment takes precedence: a text or location header is ignored whenever an attachment is
  // present.
  if (r.attachment) {
    auto rule = PV_TRY(validate_outbound_media(*r.attachment, ""));
    if (rule.message_type != "image" && rule.message_type != "video" && rule.message_type != "document")
      return AppError::validation("Meta template headers support image, video, or document attachments only");
    // Uploads the attachment to get a media id, which the header then refers to instead of
    // carrying the file.
    auto media_id = PV_TRY(upload_media(creds, *r.attachment));
    ordered_json media{{"id", media_id}};
    // Only a document header carries the original filename.
    if (rule.message_type == "document") media["filename"] = r.attachment->original_filename;
    components.push_back(ordered_json{
        {"type", "header"},
        {"parameters", ordered_json::array({ordered_json{{"type", rule.message_type}, {rule.message_type, media}}})}});
  } else if (r.header) {
    // The header variant is either a text header or a location header; anything that is not text
    // is read as a location.
    if (auto* text = std::get_if<TextTemplateHeader>(&*r.header)) {
      auto value = PV_TRY(validate_template_parameter(text->value));
      ordered_json p{{"type", "text"}, {"text", value}};
      if (text->parameter_name) {
        PV_TRY_VOID(validate_template_parameter_name(*text->parameter_name));
        p["parameter_name"] = *text->parameter_name;
      }
      components.push_back(ordered_json{{"type", "header"}, {"parameters", ordered_json::array({p})}});
    } else {
      const auto& loc = std::get<LocationTemplateHeader>(*r.header);
      double lat = PV_TRY(validate_latitude(loc.latitude));
      double lon = PV_TRY(validate_longitude(loc.longitude));
      // Name and address must each be non-blank and at most 1,000 characters; both are trimmed
      // when written out.
      for (const std::string* t : {&loc.name, &loc.address})
        if (is_blank(*t) || count_chars(*t) > 1000)
          return AppError::validation("Meta template locations require a name and address up to 1,000 characters");
      ordered_json p{{"type", "location"},
                     {"location", ordered_json{{"latitude", lat},
                                               {"longitude", lon},
                                               {"name", trim_unicode(loc.name)},
                                               {"address", trim_unicode(loc.address)}}}};
      components.push_back(ordered_json{{"type", "header"}, {"parameters", ordered_json::array({p})}});
    }
  }

  // Body parameters keep their given order, and an empty list adds no body component.
  if (!r.body_parameters.empty()) {
    ordered_json params = ordered_json::array();
    for (const auto& bp : r.body_parameters) {
      auto value = PV_TRY(validate_template_parameter(bp.value));
      ordered_json p{{"type", "text"}, {"text", value}};
      if (bp.parameter_name) {
        PV_TRY_VOID(validate_template_parameter_name(*bp.parameter_name));
        p["parameter_name"] = *bp.parameter_name;
      }
      params.push_back(std::move(p));
    }
    components.push_back(ordered_json{{"type", "body"}, {"parameters", std::move(params)}});
  }

  for (const auto& b : r.buttons) {
    static const std::array<std::string_view, 5> kTypes = {"url", "flow", "copy_code", "voice_call", "quick_reply"};
    // The type list limits sub_type to five values, so the last branch below handles only
    // copy_code; the index must be 0 to 9 and is sent as a string.
    if (std::find(kTypes.begin(), kTypes.end(), b.sub_type) == kTypes.end() || b.index > 9)
      return AppError::validation("Meta template button configuration is invalid");
    std::string index = std::to_string(b.index);
    if (b.sub_type == "voice_call") {
      ordered_json params = ordered_json::array();
      // A TTL must lie between 1 and 43,200 minutes, that is, up to 30 days.
      if (b.ttl_minutes) {
        if (*b.ttl_minutes < 1 || *b.ttl_minutes > 43'200)
          return AppError::validation("Meta voice call button TTL is invalid");
        params.push_back(ordered_json{{"type", "ttl_minutes"}, {"ttl_minutes", *b.ttl_minutes}});
      }
      if (!is_blank(b.value)) {
        auto payload = PV_TRY(validate_template_parameter(b.value));
        // The payload first passes the general 1 to 1,024 check, then must also be at most 512
        // characters.
        if (count_chars(payload) > 512) return AppError::validation("Meta voice call payload exceeds 512 characters");
        params.push_back(ordered_json{{"type", "payload"}, {"payload", payload}});
      }
      // A voice call button needs a TTL, a payload or both, and unlike the other buttons it
      // carries no index.
      if (params.empty()) return AppError::validation("Meta voice call button has no send-time override");
      components.push_back(
          ordered_json{{"type", "button"}, {"sub_type", "voice_call"}, {"parameters", std::move(params)}});
      continue;
    }
    if (b.sub_type == "flow") {
      auto token = PV_TRY(validate_template_parameter(b.value));
      // The flow token goes through the general parameter check; the action data must be a JSON
      // object and is converted to ordered_json.
      if (!b.flow_action_data || !b.flow_action_data->is_object())
        return AppError::validation("Meta Flow button action data must be an object");
      ordered_json action{{"flow_token", token}, {"flow_action_data", ordered_json(*b.flow_action_data)}};
      components.push_back(ordered_json{
          {"type", "button"},
          {"sub_type", "flow"},
          {"index", index},
          {"parameters", ordered_json::array({ordered_json{{"type", "action"}, {"action", action}}})}});
      continue;
    }
    std::string value = trim_unicode(b.value);
    size_t n = count_chars(value);
    // URL, quick reply and copy-code values are trimmed and must hold 1 to 1,024 characters.
    if (n < 1 || n > 1024) return AppError::validation("Meta template parameters must contain 1 to 1,024 characters");
    ordered_json p;
    if (b.sub_type == "url") {
      p = ordered_json{{"type", "text"}, {"text", value}};
    } else if (b.sub_type == "quick_reply") {
      p = ordered_json{{"type", "payload"}, {"payload", value}};
    } else {
      // A copy code is further limited to 20 characters; for example, a 25-character code passes
      // the check above but fails here.
      if (n > 20) return AppError::validation("Meta copy offer code exceeds 20 characters");
      p = ordered_json{{"type", "coupon_code"}, {"coupon_code", value}};
    }
    components.push_back(ordered_json{
        {"type", "button"}, {"sub_type", b.sub_type}, {"index", index}, {"parameters", ordered_json::array({p})}});
  }

  ordered_json tmpl{{"name", name}, {"language", ordered_json{{"code", language}}}};
  // With no header, body or buttons, the template is sent with only its name and language.
  if (!components.empty()) tmpl["components"] = std::move(components);
  ordered_json body{{"messaging_product", "whatsapp"},
                    {"recipient_type", "individual"},
                    {"to", to},
                    {"type", "template"},
                    {"template", std::move(tmpl)}};
  return send_payload(creds, body);
}
