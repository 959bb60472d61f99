/*
 * Turns one Graph exchange into parsed JSON or an AppError. read_meta_response checks transport
 * failures first, then any non-2xx status, which it passes through decode_error_envelope and then
 * map_meta_error; 2xx bodies are parsed without exceptions. map_meta_error checks provider codes
 * before the HTTP status for auth and rate limits, and otherwise builds a " | "-separated detail
 * string whose free-text parts go through sanitize_provider_detail. required_string and
 * optional_member_ok are shape checks for callers that decode success records.
 */
#include "infrastructure/meta_cloud/meta_response.h"

#include "common/unicode_text.h"

namespace meta_cloud {

namespace {
constexpr const char* kAuth = "Meta rejected the token or its WhatsApp permissions";
constexpr const char* kRate = "Meta rate-limited the request";

// Serde-like reading of an optional member: absent or null is absent; any
// other type than the expected one makes the whole record undecodable.
template <class T>
bool read_opt(const nlohmann::json& obj, const char* key, std::optional<T>& out) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return true;
  // Only two branches exist: int64_t gets the integer checks, and every other T is read as a
  // string.
  if constexpr (std::is_same_v<T, int64_t>) {
    if (!it->is_number_integer()) return false;
    // A positive value above INT64_MAX, such as 9223372036854775808, would wrap in get<int64_t>,
    // so it counts as a type mismatch.
    if (it->is_number_unsigned() && it->get<uint64_t>() > static_cast<uint64_t>(INT64_MAX)) return false;
    out = it->get<int64_t>();
  } else {
    if (!it->is_string()) return false;
    out = it->get<std::string>();
  }
  return true;
}
}  // namespace

std::string sanitize_provider_detail(std::string_view text, std::size_t max_chars) {
  std::string kept;
  std::size_t count = 0;
  // count tracks kept characters, not bytes, and dropped control characters do not use up the
  // budget: with max_chars 3, "a\nbcd" becomes "abc". Trimming comes after truncation, so the
  // result can be shorter than max_chars.
  for (std::size_t i = 0; i < text.size() && count < max_chars;) {
    std::size_t len = 1;
    char32_t c = decode_utf8_at(text, i, len);
    if (c < 0x20 || (c >= 0x7f && c <= 0x9f)) {
      i += len;
      continue;
    }
    // '|' is the field separator in map_meta_error's detail string, so a provider value cannot add
    // fake fields.
    if (c == U'|')
      kept.push_back(';');
    else
      kept.append(text.substr(i, len));
    ++count;
    i += len;
  }
  return trim_unicode(kept);
}

AppError map_meta_error(long status, const std::optional<MetaApiError>& error) {
  std::optional<int64_t> code = error ? error->code : std::nullopt;
  // Codes come before status, so a 400 carrying code 190 is auth_required, and a 500 carrying code
  // 4 is rate_limited rather than network.
  if (code == 190) return AppError::auth_required(kAuth);
  if (code == 4 || code == 80007 || code == 130429 || code == 131048) return AppError::rate_limited(kRate);
  if (status == 401 || status == 403) return AppError::auth_required(kAuth);
  if (status == 429) return AppError::rate_limited(kRate);
  if (status >= 500 && status <= 599) return AppError::network("Meta is temporarily unavailable");
  // These delivery codes are reached only when the status is not 401, 403, 429 or 5xx.
  if (code == 131026) return AppError::transport_unavailable("META_MESSAGE_UNDELIVERABLE");
  if (code == 131030) return AppError::transport_unavailable("META_RECIPIENT_NOT_ALLOWED");
  if (code == 131047) return AppError::transport_unavailable("META_SERVICE_WINDOW_CLOSED");
  if (!error) return AppError::transport_unavailable("META_REQUEST_REJECTED");
  // Example: code 100, subcode 33, details "bad\nparam" gives "META_REQUEST_REJECTED | code=100 |
  // subcode=33 | details=badparam".
  std::string detail = "META_REQUEST_REJECTED";
  if (error->code) detail += " | code=" + std::to_string(*error->code);
  if (error->error_subcode) detail += " | subcode=" + std::to_string(*error->error_subcode);
  if (error->details) {
    auto d = sanitize_provider_detail(*error->details, 240);
    if (!d.empty()) detail += " | details=" + d;
  }
  if (error->fbtrace_id) {
    auto t = sanitize_provider_detail(*error->fbtrace_id, 80);
    if (!t.empty()) detail += " | trace=" + t;
  }
  return AppError::transport_unavailable(detail);
}

AppError map_request_error(GraphExchange::Failure failure) {
  if (failure == GraphExchange::Failure::Unreachable)
    return AppError::network("the Meta Graph request did not complete");
  return AppError::network("the Meta Graph request failed");
}

std::optional<MetaApiError> decode_error_envelope(const std::string& body) {
  // Parsing with exceptions off yields a discarded value for malformed text instead of throwing.
  auto j = nlohmann::json::parse(body, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  auto e = j.find("error");
  if (e == j.end() || !e->is_object()) return std::nullopt;
  MetaApiError out;
  // Any single mistyped member rejects the whole envelope. A code sent as the string "190"
  // therefore gives nullopt, and map_meta_error returns the generic rejection rather than
  // auth_required.
  if (!read_opt(*e, "code", out.code) || !read_opt(*e, "error_subcode", out.error_subcode) ||
      !read_opt(*e, "fbtrace_id", out.fbtrace_id))
    return std::nullopt;
  auto data = e->find("error_data");
  if (data != e->end() && !data->is_null()) {
    if (!data->is_object() || !read_opt(*data, "details", out.details)) return std::nullopt;
  }
  return out;
}

AppError response_invalid() { return AppError::transport_unavailable("META_RESPONSE_INVALID"); }

Result<nlohmann::json> read_meta_response(const GraphExchange& ex) {
  using F = GraphExchange::Failure;
  // TooLarge is checked before the status, so an oversized error body still reports the size
  // failure.
  if (ex.failure == F::TooLarge) return AppError::transport_unavailable("META_RESPONSE_TOO_LARGE");
  if (ex.failure == F::ReadError) return AppError::network("the Meta Graph response could not be read");
  if (ex.failure != F::None) return map_request_error(ex.failure);
  if (ex.status < 200 || ex.status > 299) return map_meta_error(ex.status, decode_error_envelope(ex.body));
  auto j = nlohmann::json::parse(ex.body, nullptr, false);
  // Any valid JSON passes, including a bare scalar, so the caller must still check the shape.
  if (j.is_discarded()) return response_invalid();
  return j;
}

const nlohmann::json* required_string(const nlohmann::json& obj, const char* key) {
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_string()) return nullptr;
  // The pointer points into obj and is valid only while obj is alive and unchanged.
  return &*it;
}

bool optional_member_ok(const nlohmann::json& obj, const char* key, nlohmann::json::value_t type) {
  auto it = obj.find(key);
  // The exact value_t is compared, and nlohmann stores parsed positive integers as
  // number_unsigned, so asking for number_integer would reject them.
  return it == obj.end() || it->is_null() || it->type() == type;
}

}  // namespace meta_cloud
