/*
 * Implements the messaging port on the WhatsApp Cloud Graph API, with each account's credentials
 * kept as one JSON record in the secure secret store. The base origin comes from the build default
 * or an accepted environment override. Each remote operation loads that record and revalidates the
 * identifiers and version that go into URL paths. It then resolves a versioned relative path
 * against the origin and sends the request through the shared GraphClient, with the stored token
 * as bearer. Credential text is wiped from JSON values and secret buffers once it has been copied
 * or written.
 */
#include "infrastructure/meta_cloud/meta_cloud_transport.h"

#include <curl/curl.h>

#include <cstdlib>

#include "common/unicode_text.h"
#include "common/url.h"
#include "domain/meta_templates/template_rules.h"
#include "infrastructure/meta_cloud/meta_response.h"

using nlohmann::json;
using nlohmann::ordered_json;

namespace {

// The override keeps only scheme, host and port; request paths are always
// resolved from "/".
std::optional<std::string> origin_of(const std::string& text) {
  CURLU* u = curl_url();
  if (!u) return std::nullopt;
  std::optional<std::string> out;
  if (curl_url_set(u, CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK &&
      curl_url_set(u, CURLUPART_PATH, "/", 0) == CURLUE_OK && curl_url_set(u, CURLUPART_QUERY, nullptr, 0) == CURLUE_OK &&
      curl_url_set(u, CURLUPART_FRAGMENT, nullptr, 0) == CURLUE_OK) {
    char* s = nullptr;
    if (curl_url_get(u, CURLUPART_URL, &s, 0) == CURLUE_OK && s) {
      out = s;
      curl_free(s);
    }
  }
  curl_url_cleanup(u);
  return out;
}

}  // namespace

// Starts from the compiled-in base reduced to its origin, or kept as written when that fails. A
// non-empty override replaces it only when parse_url accepts it, is_acceptable_override approves
// it and its origin can be taken. Otherwise the override is ignored and plain_http stays false.
GraphBase graph_base_from_environment() {
  GraphBase b{std::string(PARLIVO_GRAPH_BASE_URL), false};
  if (auto o = origin_of(b.url)) b.url = *o;
  const char* env = std::getenv("PARLIVO_GRAPH_BASE_URL");
  if (env && *env) {
    bool loopback_http = false;
    auto parsed = parse_url(env);
    if (parsed && is_acceptable_override(*parsed, &loopback_http)) {
      if (auto o = origin_of(parsed->normalized)) {
        b.url = *o;
        b.plain_http = loopback_http;
      }
    }
  }
  return b;
}

// client_ reads base_.plain_http. This works because base_ is declared before client_ and so is
// moved in first; if client_ came first it would read base_ before initialisation.
MetaCloudTransport::MetaCloudTransport(std::shared_ptr<SecureSecretStore> secrets, std::filesystem::path root,
                                       GraphBase base, GraphLimits limits)
    : secrets_(std::move(secrets)),
      attachment_root_(std::move(root)),
      base_(std::move(base)),
      client_(limits, base_.plain_http) {}

// The constructor is private, so callers get a transport only through this check. It rejects a
// base URL that does not parse or has no host, and returns an error instead of a transport whose
// GraphClient is not ready.
Result<std::shared_ptr<MetaCloudTransport>> MetaCloudTransport::create(std::shared_ptr<SecureSecretStore> secrets,
                                                                      std::filesystem::path attachment_root,
                                                                      GraphBase base, GraphLimits limits) {
  auto parsed = parse_url(base.url);
  if (!parsed || parsed->host.empty()) return AppError::internal("the Meta Graph base URL is invalid");
  std::shared_ptr<MetaCloudTransport> t(
      new MetaCloudTransport(std::move(secrets), std::move(attachment_root), std::move(base), limits));
  if (!t->client_.ready()) return AppError::internal("the Meta HTTP client could not initialize");
  return t;
}

// The resolved text is parsed again, so a reference that resolves to something parse_url rejects
// also gives nullopt.
std::optional<std::string> MetaCloudTransport::resolve(const std::string& relative) const {
  auto r = resolve_url(base_.url, relative);
  if (!r || !parse_url(*r)) return std::nullopt;
  return r;
}

// The request stores a pointer into creds rather than its own token, so creds must stay alive
// until perform returns.
GraphExchange MetaCloudTransport::send(GraphRequest request, const StoredMetaCredentials& creds) const {
  request.bearer_token = &creds.access_token.str();
  return client_.perform(request);
}

TransportCapabilities MetaCloudTransport::capabilities() const {
  TransportCapabilities c;
  c.supports_text = c.supports_images = c.supports_video = c.supports_documents = c.supports_voice = true;
  return c;
}

// --- credentials -------------------------------------------------------------

namespace meta_cloud {

Result<void> validate_identifier(const std::string& id, const char* label) {
  if (meta_templates::is_meta_id(id)) return {};
  return AppError::validation(std::string("the Meta ") + label + " ID must contain 5 to 32 digits");
}

// Accepts "v12.3": size 5, dot at index 3 (the allowed range 2 to 4 means one to three major
// digits), minor length 5-3-1 = 1, and indexes 1, 2 and 4 are digits. A second '.' fails the digit
// loop because only the first dot's index is skipped.
Result<void> validate_graph_version(const std::string& v) {
  // "v", 1-3 digits, ".", 1-2 digits; nothing around it.
  auto bad = [] { return AppError::validation("the Graph API version must use the vNN.N format"); };
  if (v.size() < 4 || v[0] != 'v') return bad();
  size_t dot = v.find('.');
  if (dot == std::string::npos || dot < 2 || dot > 4) return bad();
  size_t minor = v.size() - dot - 1;
  if (minor < 1 || minor > 2) return bad();
  for (size_t i = 1; i < v.size(); ++i)
    if (i != dot && !(v[i] >= '0' && v[i] <= '9')) return bad();
  return {};
}

// Length bounds are in bytes, 20 to 4096. Each decoded code point below 0x20 or from 0x7F to 0x9F
// is rejected, so CR, LF, tab, DEL and C1 controls fail anywhere in the token.
Result<void> validate_access_token(const std::string& token) {
  auto bad = [] { return AppError::validation("the Meta access token has an invalid shape"); };
  if (token.size() < 20 || token.size() > 4096) return bad();
  for (size_t i = 0; i < token.size();) {
    size_t len = 1;
    char32_t c = decode_utf8_at(token, i, len);
    if (c < 0x20 || (c >= 0x7f && c <= 0x9f)) return bad();
    i += len;
  }
  return {};
}

// Letters, digits and "*-._" pass through, a space becomes '+', and every other byte becomes %XX
// in uppercase hex. For example, {"fields", "id,name"} gives "fields=id%2Cname", and an empty list
// gives an empty string.
std::string form_query(std::initializer_list<std::pair<std::string, std::string>> pairs) {
  static const char* hex = "0123456789ABCDEF";
  auto enc = [](const std::string& s) {
    std::string out;
    for (unsigned char c : s) {
      if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '*' || c == '-' ||
          c == '.' || c == '_')
        out.push_back(static_cast<char>(c));
      else if (c == ' ')
        out.push_back('+');
      else {
        out.push_back('%');
        out.push_back(hex[c >> 4]);
        out.push_back(hex[c & 15]);
      }
    }
    return out;
  };
  std::string q;
  for (const auto& [k, v] : pairs) {
    if (!q.empty()) q.push_back('&');
    q += enc(k) + "=" + enc(v);
  }
  return q;
}

}  // namespace meta_cloud

using namespace meta_cloud;

// All four fields are validated before anything is written, so a bad field leaves the stored
// record as it was.
Result<void> MetaCloudTransport::configure_account(const std::string& account_id,
                                                   const TransportCredentials& c) const {
  PV_TRY_VOID(validate_identifier(c.waba_id, "WABA"));
  PV_TRY_VOID(validate_identifier(c.phone_number_id, "phone-number"));
  PV_TRY_VOID(validate_graph_version(c.graph_api_version));
  PV_TRY_VOID(validate_access_token(c.access_token.str()));
  ordered_json j{{"wabaId", c.waba_id},
                 {"phoneNumberId", c.phone_number_id},
                 {"graphApiVersion", c.graph_api_version},
                 {"accessToken", c.access_token.str()}};
  SecretText text;
  // dump can throw, for example on invalid UTF-8 in a string; the catch still wipes the token copy
  // held in j.
  try {
    text = SecretText(j.dump());
  } catch (const std::exception&) {
    wipe_string(j["accessToken"].get_ref<std::string&>());
    return AppError::internal("Meta credentials could not be encoded");
  }
  wipe_string(j["accessToken"].get_ref<std::string&>());
  auto r = secrets_->set_secret(credentials_key(account_id), text.str());
  // Wiped whether set_secret succeeded or not.
  text.wipe();
  if (auto* e = std::get_if<PortError>(&r)) return AppError::internal(e->text);
  return {};
}

Result<void> MetaCloudTransport::delete_account_credentials(const std::string& account_id) const {
  auto r = secrets_->delete_secret(credentials_key(account_id));
  if (auto* e = std::get_if<PortError>(&r)) return AppError::internal(e->text);
  return {};
}

// A store failure is internal, while a missing, unparsable or incomplete record is auth_required.
// Parsing runs with exceptions disabled, so malformed text gives a discarded value instead of
// throwing.
Result<StoredMetaCredentials> MetaCloudTransport::load_credentials(const std::string& account_id) const {
  auto r = secrets_->get_secret(credentials_key(account_id));
  if (auto* e = std::get_if<PortError>(&r)) return AppError::internal(e->text);
  auto& value = std::get<std::optional<std::string>>(r);
  if (!value) return AppError::auth_required("Meta credentials are missing");
  SecretText text(std::move(*value));
  wipe_string(*value);
  auto j = json::parse(text.str(), nullptr, false);
  text.wipe();
  auto invalid = [] { return AppError::auth_required("stored Meta credentials are invalid"); };
  if (j.is_discarded() || !j.is_object()) return invalid();
  const json* waba = required_string(j, "wabaId");
  const json* phone = required_string(j, "phoneNumberId");
  const json* version = required_string(j, "graphApiVersion");
  // Reached through a mutable pointer, unlike the other fields, because the token copy in j is
  // wiped in place on both exit paths.
  json* token = j.contains("accessToken") && j["accessToken"].is_string() ? &j["accessToken"] : nullptr;
  if (!waba || !phone || !version || !token) {
    if (token) wipe_string(token->get_ref<std::string&>());
    return invalid();
  }
  StoredMetaCredentials c{waba->get<std::string>(), phone->get<std::string>(), version->get<std::string>(),
                          SecretText(token->get<std::string>())};
  wipe_string(token->get_ref<std::string&>());
  return c;
}

// --- connection and diagnostics ----------------------------------------------

Result<ConnectionOutcome> MetaCloudTransport::connect(const std::string& account_id) const {
  // Checked again because load_credentials only requires these to be strings, and they go straight
  // into the URL path.
  auto creds = PV_TRY(load_credentials(account_id));
  PV_TRY_VOID(validate_identifier(creds.waba_id, "WABA"));
  PV_TRY_VOID(validate_identifier(creds.phone_number_id, "phone-number"));
  PV_TRY_VOID(validate_graph_version(creds.graph_api_version));
  auto url = resolve(creds.graph_api_version + "/" + creds.waba_id + "/phone_numbers");
  if (!url) return AppError::internal("the Meta phone-number URL is invalid");
  GraphRequest req;
  // Only this single page of up to 100 numbers is read; no cursor is followed.
  req.url = *url + "?" + form_query({{"fields", "id,display_phone_number,verified_name,quality_rating"},
                                      {"limit", "100"}});
  auto body = PV_TRY(read_meta_response(send(std::move(req), creds)));
  auto data = body.is_object() ? body.find("data") : body.end();
  if (!body.is_object() || data == body.end() || !data->is_array()) return response_invalid();
  // Decode the whole page first: an entry of the wrong shape makes it invalid.
  for (const auto& e : *data) {
    if (!e.is_object() || !required_string(e, "id") || !optional_member_ok(e, "display_phone_number", json::value_t::string) ||
        !optional_member_ok(e, "verified_name", json::value_t::string))
      return response_invalid();
  }
  // Name and number are trimmed, and absent or null members count as missing. With both present,
  // the name and number are joined by a separator, or only the number is used when the name trims
  // to empty. Otherwise whichever one exists is used, else a fixed prefix plus the stored ID.
  for (const auto& e : *data) {
    if (e["id"].get<std::string>() != creds.phone_number_id) continue;
    auto text_of = [&](const char* k) -> std::optional<std::string> {
      auto it = e.find(k);
      if (it == e.end() || it->is_null()) return std::nullopt;
      return trim_unicode(it->get<std::string>());
    };
    auto name = text_of("verified_name");
    auto number = text_of("display_phone_number");
    std::string identity;
    if (name && number)
      identity = name->empty() ? *number : *name + " \xC2\xB7 " + *number;
    else if (number)
      identity = *number;
    else if (name)
      identity = *name;
    else
      identity = "Meta phone " + creds.phone_number_id;
    return ConnectionOutcome{"connected", identity};
  }
  // Reached when no entry on the page carries the stored phone-number ID, including when the data
  // array is empty.
  return AppError::auth_required("the phone-number ID does not belong to the supplied WABA");
}

Result<ConnectionOutcome> MetaCloudTransport::recover(const std::string& account_id) const { return connect(account_id); }

// Makes no remote call and leaves stored credentials in place; delete_account_credentials removes
// them.
Result<ConnectionOutcome> MetaCloudTransport::disconnect(const std::string&) const {
  return ConnectionOutcome{"disconnected", std::nullopt};
}

// Only checks that a record can be read and exists; it is neither parsed nor validated, and the
// read copy is wiped at once.
AdapterDiagnostics MetaCloudTransport::diagnostics(const std::string& account_id) const {
  auto r = secrets_->get_secret(credentials_key(account_id));
  if (std::holds_alternative<PortError>(r)) return {true, "unconfigured", std::string("SECURE_STORE_UNAVAILABLE")};
  auto& value = std::get<std::optional<std::string>>(r);
  if (!value) return {true, "unconfigured", std::string("META_CREDENTIALS_MISSING")};
  wipe_string(*value);
  return {true, "ready", std::nullopt};
}
