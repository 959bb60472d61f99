/*
 * Parses absolute URLs with libcurl's URL API into a ParsedUrl holding a lower-cased scheme and
 * host and a normalised text, resolves references against a base, and checks addresses taken from
 * the environment. Each call owns its own CURLU handle through UrlHandle, so calls share no state.
 */
#include "common/url.h"

#include <curl/curl.h>

#include <algorithm>

namespace {

struct UrlHandle {
  CURLU* h = curl_url();
  ~UrlHandle() { curl_url_cleanup(h); }
  UrlHandle() = default;
  UrlHandle(const UrlHandle&) = delete;
  UrlHandle& operator=(const UrlHandle&) = delete;
};

// Copies one component out of the handle and frees curl's buffer; an absent component or any error
// gives nullopt.
std::optional<std::string> part(CURLU* h, CURLUPart which, unsigned flags = 0) {
  char* out = nullptr;
  if (curl_url_get(h, which, &out, flags) != CURLUE_OK || !out) return std::nullopt;
  std::string s(out);
  curl_free(out);
  return s;
}

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

}  // namespace

std::optional<ParsedUrl> parse_url(const std::string& text) {
  if (text.empty() || text.find_first_of(" \t\r\n") != std::string::npos) return std::nullopt;
  UrlHandle u;
  if (!u.h) return std::nullopt;
  // CURLU_NON_SUPPORT_SCHEME lets schemes curl cannot fetch parse as well, so the scheme is judged
  // by is_acceptable_override rather than by curl.
  if (curl_url_set(u.h, CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) return std::nullopt;
  ParsedUrl p;
  auto scheme = part(u.h, CURLUPART_SCHEME);
  if (!scheme) return std::nullopt;
  p.scheme = lower(*scheme);
  p.has_credentials = part(u.h, CURLUPART_USER).has_value() || part(u.h, CURLUPART_PASSWORD).has_value();
  if (auto host = part(u.h, CURLUPART_HOST)) {
    p.host = lower(*host);
    // The lower-cased host is written back so the normalised text carries it; the brackets are
    // stripped only afterwards, so the handle gets the host in the form it returned.
    curl_url_set(u.h, CURLUPART_HOST, p.host.c_str(), 0);
    if (p.host.size() >= 2 && p.host.front() == '[' && p.host.back() == ']') p.host = p.host.substr(1, p.host.size() - 2);
  }
  auto full = part(u.h, CURLUPART_URL, CURLU_NO_DEFAULT_PORT);
  if (!full) return std::nullopt;
  p.normalized = *full;
  return p;
}

std::optional<std::string> resolve_url(const std::string& base, const std::string& reference) {
  UrlHandle u;
  if (!u.h) return std::nullopt;
  if (curl_url_set(u.h, CURLUPART_URL, base.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) return std::nullopt;
  if (curl_url_set(u.h, CURLUPART_URL, reference.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
    return std::nullopt;
  return part(u.h, CURLUPART_URL);
}

bool is_loopback_host(const std::string& host) {
  return host == "127.0.0.1" || host == "localhost" || host == "::1";
}

bool is_acceptable_override(const ParsedUrl& url, bool* loopback_http) {
  bool https = url.scheme == "https";
  bool loopback = url.scheme == "http" && is_loopback_host(url.host);
  if (loopback_http) *loopback_http = loopback;
  return (https || loopback) && !url.has_credentials && !url.host.empty();
}
