// Compiled with the build's provider addresses (PARLIVO_AI_BASE_URL_*).
#include "application/ai_drafting/ai_endpoints.h"

#include <curl/curl.h>

#include <cstdlib>

#include "common/url.h"

std::string url_origin(const std::string& url) {
  CURLU* u = curl_url();
  if (!u) return {};
  std::string out;
  if (curl_url_set(u, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK &&
      curl_url_set(u, CURLUPART_PATH, "/", 0) == CURLUE_OK && curl_url_set(u, CURLUPART_QUERY, nullptr, 0) == CURLUE_OK &&
      curl_url_set(u, CURLUPART_FRAGMENT, nullptr, 0) == CURLUE_OK &&
      curl_url_set(u, CURLUPART_USER, nullptr, 0) == CURLUE_OK &&
      curl_url_set(u, CURLUPART_PASSWORD, nullptr, 0) == CURLUE_OK) {
    char* s = nullptr;
    if (curl_url_get(u, CURLUPART_URL, &s, CURLU_NO_DEFAULT_PORT) == CURLUE_OK && s) {
      out = s;
      curl_free(s);
    }
  }
  curl_url_cleanup(u);
  if (!out.empty()) {
    // Host names compare without regard to case.
    auto p = parse_url(out);
    if (!p) return {};
    out = p->normalized;
  }
  return out;
}

namespace {

// The build address is kept, with plain_http false, unless the variable is set, is non-empty,
// parses, passes is_acceptable_override and yields an origin. A rejected override falls back
// silently.
AiEndpoint endpoint(const char* build_url, const char* env_name) {
  AiEndpoint e{url_origin(build_url), false};
  const char* env = std::getenv(env_name);
  if (env && *env) {
    bool loopback_http = false;
    auto parsed = parse_url(env);
    if (parsed && is_acceptable_override(*parsed, &loopback_http)) {
      std::string o = url_origin(parsed->normalized);
      if (!o.empty()) e = AiEndpoint{o, loopback_http};
    }
  }
  return e;
}

}  // namespace

AiEndpoints ai_endpoints_from_environment() {
  return AiEndpoints{endpoint(PARLIVO_AI_BASE_URL_OPENAI, "PARLIVO_AI_BASE_URL_OPENAI"),
                     endpoint(PARLIVO_AI_BASE_URL_ANTHROPIC, "PARLIVO_AI_BASE_URL_ANTHROPIC"),
                     endpoint(PARLIVO_AI_BASE_URL_GEMINI, "PARLIVO_AI_BASE_URL_GEMINI")};
}
