// WhatsApp message templates: listing, deletion, sample upload and submission.
#include <glib.h>

#include <cstdio>
#include <memory>

#include "common/unicode_text.h"
#include "common/url.h"
#include "domain/meta_templates/template_rules.h"
#include "infrastructure/meta_cloud/meta_cloud_transport.h"
#include "infrastructure/meta_cloud/meta_response.h"

using nlohmann::json;
using nlohmann::ordered_json;

namespace {

// Maximum number of pages list_meta_templates follows, with 100 records asked for per page.
constexpr int kPageLimit = 100;
// Checked after each page has been appended, so a page that crosses 10,000 records fails the whole
// listing.
constexpr size_t kTemplateLimit = 10'000;

AppError template_id_error() { return AppError::validation("the Meta template ID must contain 5 to 32 digits"); }
AppError template_name_error() {
  return AppError::validation("the Meta template name must use lowercase letters, numbers, and underscores");
}

// Uses the same control range as sanitize_provider_detail. It rejects cursors and upload session
// IDs before they are placed in a URL.
bool has_control_char(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    size_t len = 1;
    char32_t c = decode_utf8_at(s, i, len);
    if (c < 0x20 || (c >= 0x7f && c <= 0x9f)) return true;
    i += len;
  }
  return false;
}

// Deleter for unique_ptr, so the sample file is closed on every return path of
// upload_template_sample, including early PV_TRY returns.
struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f) std::fclose(f);
  }
};

// A member read as a string when it is one; "" otherwise.
std::string str_member(const json& obj, const char* key) {
  if (!obj.is_object()) return {};
  auto it = obj.find(key);
  return it != obj.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Only bytes 'a' to 'z' change, so multi-byte UTF-8 sequences pass through untouched.
std::string ascii_upper(std::string s) {
  for (auto& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

}  // namespace

namespace meta_cloud {

// A literal value is returned, cut to 200 characters. A "{{name}}" placeholder or an empty value
// is instead turned into a readable label.
std::string sample_mapping_value(const std::string& value, const std::string& key) {
  std::string v = trim_unicode(value);
  // "{{" and "}}" must not overlap, so at least 4 bytes are needed. "{{}}" counts as a placeholder
  // whose empty name ends as "Sample value".
  bool placeholder = v.size() > 1 && v.rfind("{{", 0) == 0 && v.size() >= 4 && v.compare(v.size() - 2, 2, "}}") == 0;
  // "{{}" style texts shorter than both braces are literal values.
  if (!v.empty() && !placeholder) {
    std::string out;
    size_t count = 0;
    // count counts characters, not bytes, so a multi-byte character is never split.
    for (size_t i = 0; i < v.size() && count < 200; ++count) {
      size_t len = 1;
      decode_utf8_at(v, i, len);
      out.append(v, i, len);
      i += len;
    }
    return out;
  }
  // An empty value falls back to the mapping key. A placeholder uses its inner text instead.
  std::string name = placeholder ? v.substr(2, v.size() - 4) : key;
  while (name.rfind("custom.", 0) == 0) name.erase(0, 7);
  std::string joined;
  size_t start = 0;
  // Splits on '_' and skips empty pieces from leading or doubled underscores.
  // "{{custom.order_id}}" traces to "order_id" and then to "Order Id".
  while (start <= name.size()) {
    size_t end = name.find('_', start);
    if (end == std::string::npos) end = name.size();
    std::string piece = name.substr(start, end - start);
    if (!piece.empty()) {
      size_t len = 1;
      decode_utf8_at(piece, 0, len);
      // Only the first character is uppercased, through GLib's Unicode mapping, whose byte length
      // may differ. The original character is kept if GLib returns null.
      gchar* up = g_utf8_strup(piece.data(), static_cast<gssize>(len));
      std::string first = up ? up : piece.substr(0, len);
      g_free(up);
      if (!joined.empty()) joined.push_back(' ');
      joined += first + piece.substr(len);
    }
    start = end + 1;
  }
  return joined.empty() ? "Sample value" : joined;
}

Result<ordered_json> build_template_button(const json& b) {
  std::string type = str_member(b, "type");
  std::string text = trim_unicode(str_member(b, "text"));
  std::string value = trim_unicode(str_member(b, "value"));
  // copy_code is exempt because its output carries only an example, never text.
  if (text.empty() && type != "copy_code") return AppError::validation("Meta template button text is required");
  if (type == "quick_reply") return ordered_json{{"type", "QUICK_REPLY"}, {"text", text}};
  if (type == "voice_call") return ordered_json{{"type", "VOICE_CALL"}, {"text", text}};
  if (type == "phone_number") return ordered_json{{"type", "PHONE_NUMBER"}, {"text", text}, {"phone_number", value}};
  if (type == "copy_code")
    return ordered_json{{"type", "COPY_CODE"}, {"example", sample_mapping_value(str_member(b, "value"), "offer_code")}};
  if (type == "url") {
    // A non-blank "url" member takes priority, and "value" is the fallback.
    std::string url_member = b.is_object() && b.contains("url") && b["url"].is_string() ? b["url"].get<std::string>() : "";
    std::string url = !is_blank(url_member) ? trim_unicode(url_member) : value;
    bool dynamic = b.is_object() && b.contains("urlType") && b["urlType"].is_string() && b["urlType"] == "dynamic";
    std::string probe = url;
    // "{{1}}" is replaced only in the probe, so parse_url sees a concrete URL while the stored URL
    // keeps the placeholder.
    if (dynamic)
      for (size_t p; (p = probe.find("{{1}}")) != std::string::npos;) probe.replace(p, 5, "sample");
    if (!parse_url(probe)) return AppError::validation("Meta template website buttons require a valid URL");
    // For dynamic URLs the placeholder must be the last 5 bytes; one in the middle is rejected.
    if (dynamic && (url.size() < 5 || url.compare(url.size() - 5, 5, "{{1}}") != 0))
      return AppError::validation("dynamic Meta template URLs must end with {{1}}");
    ordered_json o{{"type", "URL"}, {"text", text}, {"url", url}};
    // "value" is reused as the example. When it is blank, the label falls back to "Url".
    if (dynamic) o["example"] = ordered_json::array({sample_mapping_value(str_member(b, "value"), "url")});
    return o;
  }
  if (type == "flow") {
    std::string flow_id = trim_unicode(str_member(b, "flowId"));
    if (flow_id.empty()) return AppError::validation("Meta Flow buttons require a Flow ID");
    std::string action = "NAVIGATE";
    // The action is uppercased but not checked against a list. It defaults to NAVIGATE when absent
    // or not a string.
    if (b.contains("flowAction") && b["flowAction"].is_string()) action = ascii_upper(b["flowAction"].get<std::string>());
    ordered_json o{{"type", "FLOW"}, {"text", text}, {"flow_id", flow_id}, {"flow_action", action}};
    if (b.contains("navigateScreen") && b["navigateScreen"].is_string() && !is_blank(b["navigateScreen"].get<std::string>()))
      o["navigate_screen"] = trim_unicode(b["navigateScreen"].get<std::string>());
    return o;
  }
  return AppError::validation("Meta template button type is unsupported");
}

Result<ordered_json> build_template_payload(const SubmitMetaTemplateRequest& r,
                                            const std::optional<std::string>& handle) {
  // The category is compared after trimming and uppercasing, so " marketing " is accepted.
  std::string category = ascii_upper(trim_unicode(r.category));
  if (category != "UTILITY" && category != "MARKETING" && category != "AUTHENTICATION")
    return AppError::validation("Meta template category must be Marketing, Utility, or Authentication");
  if (is_blank(r.body) || count_chars(r.body) > 4096)
    return AppError::validation("Meta template body must contain 1 to 4096 characters");
  const json& cfg = r.config;
  // Named format is the default when parameterFormat is missing or not a string. Any string other
  // than "named" or "numbered" is rejected.
  bool named = true;
  if (cfg.is_object() && cfg.contains("parameterFormat") && cfg["parameterFormat"].is_string()) {
    std::string f = cfg["parameterFormat"].get<std::string>();
    if (f == "numbered")
      named = false;
    else if (f != "named")
      return AppError::validation("Meta template variable type is invalid");
  }
  // bodyParameters and header are required even when empty, or when the header type is none.
  if (!cfg.is_object() || !cfg.contains("bodyParameters") || !cfg["bodyParameters"].is_array())
    return AppError::validation("Meta template variable mappings are invalid");
  if (!cfg.contains("header") || !cfg["header"].is_object())
    return AppError::validation("Meta template header is invalid");
  const json& header = cfg["header"];
  ordered_json components = ordered_json::array();
  // A missing or non-string type is treated as "none", which adds no HEADER component.
  std::string htype = header.contains("type") && header["type"].is_string() ? header["type"].get<std::string>() : "none";
  if (htype == "text") {
    std::string text = trim_unicode(str_member(header, "text"));
    size_t n = count_chars(text);
    if (n < 1 || n > 60) return AppError::validation("Meta template text headers must contain 1 to 60 characters");
    ordered_json h{{"type", "HEADER"}, {"format", "TEXT"}, {"text", text}};
    // The example's shape depends on the format: named parameters carry the key, numbered ones
    // carry only the sample.
    if (header.contains("parameter") && header["parameter"].is_object()) {
      const json& p = header["parameter"];
      std::string key = str_member(p, "key");
      std::string sample = sample_mapping_value(str_member(p, "value"), key);
      if (named)
        h["example"] = ordered_json{
            {"header_text_named_params", ordered_json::array({ordered_json{{"param_name", key}, {"example", sample}}})}};
      else
        h["example"] = ordered_json{{"header_text", ordered_json::array({sample})}};
    }
    components.push_back(std::move(h));
  } else if (htype == "image" || htype == "video" || htype == "document") {
    // A media header needs an upload handle unless an existing template is being edited; in that
    // case the header is sent without an example.
    if (!handle && !r.meta_template_id) return AppError::validation("a Meta media sample upload is required");
    ordered_json h{{"type", "HEADER"}, {"format", ascii_upper(htype)}};
    if (handle) h["example"] = ordered_json{{"header_handle", ordered_json::array({*handle})}};
    components.push_back(std::move(h));
  } else if (htype == "location") {
    components.push_back(ordered_json{{"type", "HEADER"}, {"format", "LOCATION"}});
  } else if (htype != "none") {
    return AppError::validation("Meta template header type is unsupported");
  }

  ordered_json body{{"type", "BODY"}, {"text", r.body}};
  const json& mappings = cfg["bodyParameters"];
  // The example is attached only when there are mappings; an empty array leaves the BODY as text
  // only.
  if (!mappings.empty()) {
    if (named) {
      ordered_json params = ordered_json::array();
      for (const auto& m : mappings) {
        std::string key = str_member(m, "key");
        params.push_back(ordered_json{{"param_name", key}, {"example", sample_mapping_value(str_member(m, "value"), key)}});
      }
      body["example"] = ordered_json{{"body_text_named_params", std::move(params)}};
    } else {
      ordered_json row = ordered_json::array();
      // Numbered format sends one row whose order follows the mappings array, so position N fills
      // {{N}}.
      for (const auto& m : mappings) row.push_back(sample_mapping_value(str_member(m, "value"), str_member(m, "key")));
      body["example"] = ordered_json{{"body_text", ordered_json::array({std::move(row)})}};
    }
  }
  components.push_back(std::move(body));

  std::string footer = trim_unicode(str_member(cfg, "footer"));
  if (!footer.empty()) {
    // The footer is checked before buttons, so a too-long footer is reported even when the buttons
    // are also invalid.
    if (count_chars(footer) > 60) return AppError::validation("Meta template footers are limited to 60 characters");
    components.push_back(ordered_json{{"type", "FOOTER"}, {"text", footer}});
  }
  if (!cfg.contains("buttons") || !cfg["buttons"].is_array())
    return AppError::validation("Meta template buttons are invalid");
  if (!cfg["buttons"].empty()) {
    ordered_json buttons = ordered_json::array();
    // The first invalid button aborts the whole payload through PV_TRY.
    for (const auto& b : cfg["buttons"]) buttons.push_back(PV_TRY(build_template_button(b)));
    components.push_back(ordered_json{{"type", "BUTTONS"}, {"buttons", std::move(buttons)}});
  }

  ordered_json out{{"name", r.name}, {"language", r.language}, {"category", category}, {"components", components}};
  // parameter_format is sent only for named format; numbered payloads leave it out.
  if (named) out["parameter_format"] = "NAMED";
  return out;
}

}  // namespace meta_cloud

using namespace meta_cloud;

Result<std::string> MetaCloudTransport::templates_url(const StoredMetaCredentials& creds,
                                                      const std::optional<std::string>& cursor) const {
  // The WABA ID and version are validated before being joined into the path.
  PV_TRY_VOID(validate_identifier(creds.waba_id, "WABA"));
  PV_TRY_VOID(validate_graph_version(creds.graph_api_version));
  auto url = resolve(creds.graph_api_version + "/" + creds.waba_id + "/message_templates");
  if (!url) return AppError::internal("the Meta template URL is invalid");
  // The first page sends only the limit. Later pages add the cursor from the previous response.
  if (!cursor) return *url + "?" + form_query({{"limit", "100"}});
  // A cursor taken from a response is checked before it goes into the query: empty, longer than
  // 2048 bytes or containing control characters is rejected.
  if (cursor->empty() || cursor->size() > 2048 || has_control_char(*cursor))
    return AppError::transport_unavailable("META_TEMPLATE_CURSOR_INVALID");
  return *url + "?" + form_query({{"limit", "100"}, {"after", *cursor}});
}

namespace {
// Cuts at the first '?'. With no '?', find returns npos and the whole string is kept.
std::string without_query(const std::string& url) { return url.substr(0, url.find('?')); }
}  // namespace

Result<std::vector<MetaTemplateRemote>> MetaCloudTransport::list_meta_templates(const std::string& account_id) const {
  auto creds = PV_TRY(load_credentials(account_id));
  std::vector<MetaTemplateRemote> out;
  std::optional<std::string> cursor;
  for (int page = 1;; ++page) {
    GraphRequest req;
    req.url = PV_TRY(templates_url(creds, cursor));
    auto body = PV_TRY(read_meta_response(send(std::move(req), creds)));
    // The page must decode as a whole before any record is looked at.
    if (!body.is_object() || !body.contains("data") || !body["data"].is_array()) return response_invalid();
    // Every record's required strings are checked before any domain rule. A malformed record
    // anywhere makes the page invalid rather than a validation error.
    for (const auto& rec : body["data"]) {
      for (const char* k : {"id", "name", "status", "category", "language"})
        if (!required_string(rec, k)) return response_invalid();
    }
    std::optional<std::string> next;
    // An absent or null paging object leaves next empty, which ends the listing after this page.
    if (body.contains("paging") && !body["paging"].is_null()) {
      const json& paging = body["paging"];
      if (!paging.is_object()) return response_invalid();
      if (paging.contains("cursors") && !paging["cursors"].is_null()) {
        const json& cursors = paging["cursors"];
        if (!cursors.is_object() || !optional_member_ok(cursors, "after", json::value_t::string))
          return response_invalid();
        if (cursors.contains("after") && cursors["after"].is_string()) next = cursors["after"].get<std::string>();
      }
    }
    // The second pass is non-const so components can be moved out of the record.
    for (auto& rec : body["data"]) {
      std::string id = rec["id"].get<std::string>();
      if (!meta_templates::is_meta_id(id)) return template_id_error();
      if (!meta_templates::is_valid_meta_template_name(rec["name"].get<std::string>())) return template_name_error();
      if (!meta_templates::is_supported_meta_template_language(rec["language"].get<std::string>()))
        return AppError::validation("the Meta template language code is invalid");
      MetaTemplateRemote t;
      t.id = std::move(id);
      t.name = rec["name"].get<std::string>();
      t.status = rec["status"].get<std::string>();
      t.category = rec["category"].get<std::string>();
      t.language = rec["language"].get<std::string>();
      // components is moved into t, and raw then gets its own copy through ordered_json.
      t.components = rec.contains("components") ? std::move(rec["components"]) : json();
      t.raw = ordered_json{{"id", t.id},
                           {"name", t.name},
                           {"status", t.status},
                           {"category", t.category},
                           {"language", t.language},
                           {"components", ordered_json(t.components)}};
      out.push_back(std::move(t));
    }
    if (out.size() > kTemplateLimit) return AppError::transport_unavailable("META_TEMPLATE_LIMIT_EXCEEDED");
    // A missing or empty cursor ends the listing normally.
    if (!next || next->empty()) return out;
    // Reached only when more pages remain: at page 100 with a cursor present the listing fails, so
    // at most 100 requests are made.
    if (page >= kPageLimit) return AppError::transport_unavailable("META_TEMPLATE_PAGE_LIMIT_EXCEEDED");
    cursor = std::move(next);
  }
}

Result<void> MetaCloudTransport::delete_meta_template(const std::string& account_id,
                                                      const std::string& meta_template_id,
                                                      const std::string& name) const {
  auto creds = PV_TRY(load_credentials(account_id));
  if (!meta_templates::is_meta_id(meta_template_id)) return template_id_error();
  if (!meta_templates::is_valid_meta_template_name(name)) return template_name_error();
  // templates_url validates the WABA ID and version. Its "limit" query is stripped on the next
  // line.
  auto url = PV_TRY(templates_url(creds, std::nullopt));
  GraphRequest req;
  req.method = "DELETE";
  req.url = without_query(url) + "?" + form_query({{"hsm_id", meta_template_id}, {"name", name}});
  auto body = PV_TRY(read_meta_response(send(std::move(req), creds)));
  if (!body.is_object() || !body.contains("success") || !body["success"].is_boolean()) return response_invalid();
  // A well-formed false answer gets a distinct error from a malformed one.
  if (!body["success"].get<bool>()) return AppError::transport_unavailable("META_TEMPLATE_DELETE_NOT_CONFIRMED");
  return {};
}

// Two steps: a session is opened with the file's length and type, then the bytes are POSTed to the
// returned session ID, whose answer carries the handle.
Result<std::string> MetaCloudTransport::upload_template_sample(const StoredMetaCredentials& creds,
                                                               const std::string& app_id,
                                                               const OutboundAttachment& sample) const {
  PV_TRY_VOID(validate_identifier(app_id, "app"));
  // The attachment path is resolved before any network call, so a bad attachment fails without
  // opening a session.
  auto path = PV_TRY(attachment_path(attachment_root_, sample));
  auto open_url = resolve(creds.graph_api_version + "/" + app_id + "/uploads");
  if (!open_url) return AppError::internal("the Meta upload URL is invalid");
  GraphRequest open;
  open.method = "POST";
  open.url = *open_url + "?" +
             form_query({{"file_length", std::to_string(sample.byte_size)}, {"file_type", sample.mime_type}});
  auto session = PV_TRY(read_meta_response(send(std::move(open), creds)));
  const json* id = required_string(session, "id");
  if (!id) return response_invalid();
  const std::string& upload_id = id->get_ref<const std::string&>();
  // The session ID becomes a URL path, so it must start with "upload:", be at most 4096 bytes and
  // contain no control characters.
  if (upload_id.size() < 7 || upload_id.rfind("upload:", 0) != 0 || upload_id.size() > 4096 ||
      has_control_char(upload_id))
    return AppError::transport_unavailable("META_UPLOAD_SESSION_INVALID");
  auto transfer_url = resolve(creds.graph_api_version + "/" + upload_id);
  if (!transfer_url) return AppError::internal("the Meta upload session URL is invalid");
  // The file is opened only after the session exists. f stays open until the function returns,
  // which covers the send that reads through the raw pointer.
  std::unique_ptr<std::FILE, FileCloser> f(std::fopen(path.c_str(), "rb"));
  if (!f) return AppError::filesystem(std::error_code(errno, std::generic_category()).message());
  GraphRequest transfer;
  transfer.method = "POST";
  transfer.url = *transfer_url;
  // Offset 0 sends the whole file from its start.
  transfer.headers.push_back("file_offset: 0");
  transfer.raw_body = StreamedFile{f.get(), sample.byte_size, sample.original_filename, sample.mime_type};
  auto answer = PV_TRY(read_meta_response(send(std::move(transfer), creds)));
  const json* h = required_string(answer, "h");
  if (!h) return response_invalid();
  const std::string& handle = h->get_ref<const std::string&>();
  if (is_blank(handle) || handle.size() > 16'384) return AppError::transport_unavailable("META_UPLOAD_HANDLE_INVALID");
  return handle;
}

Result<MetaTemplateMutationResult> MetaCloudTransport::submit_meta_template(const SubmitMetaTemplateRequest& r) const {
  auto creds = PV_TRY(load_credentials(r.account_id));
  if (!meta_templates::is_valid_meta_template_name(r.name)) return template_name_error();
  if (!meta_templates::is_supported_meta_template_language(r.language))
    return AppError::validation("the Meta template language code is invalid");

  std::optional<std::string> handle;
  std::string htype;
  if (r.config.is_object() && r.config.contains("header") && r.config["header"].is_object() &&
      r.config["header"].contains("type") && r.config["header"]["type"].is_string())
    htype = r.config["header"]["type"].get<std::string>();
  bool media_header = htype == "image" || htype == "video" || htype == "document";
  // An upload happens when a new sample is given, or when a new template is being created. Editing
  // without a new sample keeps the existing header media.
  if (media_header && (r.sample || !r.meta_template_id)) {
    // The App ID is checked before the sample, so a request missing both reports the App ID.
    if (!r.app_id)
      return AppError::validation("a Meta App ID is required to upload an image, video, or document template sample");
    if (!r.sample) return AppError::validation("a media sample is required for this Meta template header");
    handle = PV_TRY(upload_template_sample(creds, *r.app_id, *r.sample));
  }
  auto payload = PV_TRY(build_template_payload(r, handle));

  if (!r.meta_template_id) {
    auto url = PV_TRY(templates_url(creds, std::nullopt));
    GraphRequest req;
    req.method = "POST";
    // Creation POSTs to the templates collection without the listing query.
    req.url = without_query(url);
    req.json_body = payload.dump();
    auto body = PV_TRY(read_meta_response(send(std::move(req), creds)));
    const json* id = required_string(body, "id");
    const json* status = required_string(body, "status");
    const json* category = required_string(body, "category");
    if (!id || !status || !category) return response_invalid();
    if (!meta_templates::is_meta_id(id->get<std::string>())) return template_id_error();
    return MetaTemplateMutationResult{id->get<std::string>(), status->get<std::string>(), category->get<std::string>()};
  }

  // The edit body omits name, language and parameter_format, which the create body carries.
  payload.erase("name");
  payload.erase("language");
  payload.erase("parameter_format");
  if (!meta_templates::is_meta_id(*r.meta_template_id)) return template_id_error();
  PV_TRY_VOID(validate_graph_version(creds.graph_api_version));
  auto url = resolve(creds.graph_api_version + "/" + *r.meta_template_id);
  if (!url) return AppError::internal("the Meta template edit URL is invalid");
  GraphRequest req;
  req.method = "POST";
  req.url = *url;
  req.json_body = payload.dump();
  auto body = PV_TRY(read_meta_response(send(std::move(req), creds)));
  if (!body.is_object() || !body.contains("success") || !body["success"].is_boolean()) return response_invalid();
  if (!body["success"].get<bool>()) return AppError::transport_unavailable("META_TEMPLATE_EDIT_NOT_CONFIRMED");
  // The status is set locally to "PENDING" and the category is taken from the request, since the
  // edit answer carries only success.
  return MetaTemplateMutationResult{*r.meta_template_id, "PENDING", ascii_upper(trim_unicode(r.category))};
}
