/*
 * Sends one JSON POST to an AI provider over libcurl and returns the parsed JSON reply or a coded
 * AppError. create builds the client around one easy handle after a global init that runs once per
 * process. send then loops over hops. Each hop resets that handle, sets every option again with
 * the time left on one deadline, and lets on_header and on_body fill a fresh Exchange. Redirects
 * are followed by hand, and only while they resolve to the endpoint's origin; a 303 turns the next
 * hop into a GET. The header list that holds the key is overwritten when send returns.
 */
#include "application/ai_drafting/ai_http_client.h"

#include <curl/curl.h>
#include <sodium.h>

#include <chrono>
#include <cstring>

#include "common/url.h"

namespace {

constexpr const char* kUserAgent = "Parlivo/1.0 AI Template Assistant";

AppError connection_failed() { return AppError::network("AI_TEMPLATE_CONNECTION_FAILED"); }

bool curl_global_ready() {
  // The function-local static runs curl_global_init on first use and caches the outcome, so a
  // failed init makes every later create fail as well.
  static const bool ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return ok;
}

// What one exchange brought back, filled by the header and body callbacks.
struct Exchange {
  std::size_t cap = 0;
  // Holds the code of the latest status line, and 0 until one is parsed.
  long status = 0;
  bool headers_done = false;  // the final response's headers all arrived
  std::string location;
  std::string body;
  // Set when a chunk would push the body past cap; the transfer is then aborted.
  bool over_cap = false;
  bool refused_body = false;  // a status whose body is never read
};

bool is_success(long s) { return s >= 200 && s <= 299; }
bool is_redirect(long s) { return s == 301 || s == 302 || s == 303 || s == 307 || s == 308; }

size_t on_header(char* data, size_t size, size_t n, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  size_t len = size * n;
  std::string_view line(data, len);
  // A status line starts a new response, either an interim 1xx or the final one, so state left by
  // an earlier response is cleared. The code is the three characters after the first space:
  // "HTTP/1.1 404 Not Found" gives 404 and "HTTP/2 200" gives 200.
  if (line.rfind("HTTP/", 0) == 0) {
    ex->status = 0;
    ex->headers_done = false;
    ex->location.clear();
    size_t sp = line.find(' ');
    if (sp != std::string_view::npos) ex->status = std::strtol(std::string(line.substr(sp + 1, 3)).c_str(), nullptr, 10);
    return len;
  }
  if (line == "\r\n" || line == "\n") {
    if (ex->status >= 200) ex->headers_done = true;  // an interim 1xx is followed by another status line
    return len;
  }
  // Lines without a colon are skipped. Names are lowered before they are compared, so "Location"
  // and "LOCATION" both match.
  size_t colon = line.find(':');
  if (colon == std::string_view::npos) return len;
  std::string name(line.substr(0, colon));
  for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (name == "location") {
    std::string_view v = line.substr(colon + 1);
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
    while (!v.empty() && (v.back() == '\n' || v.back() == '\r' || v.back() == ' ' || v.back() == '\t'))
      v.remove_suffix(1);
    ex->location = std::string(v);
  }
  return len;
}

size_t on_body(char* data, size_t size, size_t n, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  size_t len = size * n;
  // Returning fewer bytes than were given makes libcurl abort with a write error. send checks the
  // status before rc, so this abort shows up as the status error.
  if (!is_success(ex->status)) {
    ex->refused_body = true;
    return 0;  // an error or redirect answer's body is never read
  }
  // With cap 1048576 and 1048000 bytes already stored, a 1000-byte chunk would make 1049000, so
  // the whole chunk is refused and none of it is appended.
  if (ex->body.size() + len > ex->cap) {
    ex->over_cap = true;
    return 0;
  }
  ex->body.append(data, len);
  return len;
}

struct HeaderList {
  curl_slist* l = nullptr;
  void add(const std::string& line) { l = curl_slist_append(l, line.c_str()); }
  // The list holds the key: overwrite every line before freeing it.
  ~HeaderList() {
    for (curl_slist* n = l; n; n = n->next)
      if (n->data) sodium_memzero(n->data, std::strlen(n->data));
    curl_slist_free_all(l);
  }
};

// 401 and 403 map to auth_required and 429 to rate_limited. Any other code goes into the error
// name, so 500 gives AI_TEMPLATE_PROVIDER_REJECTED_500.
AppError status_error(long status) {
  if (status == 401 || status == 403) return AppError::auth_required("AI_TEMPLATE_API_KEY_REJECTED");
  if (status == 429) return AppError::rate_limited("AI_TEMPLATE_PROVIDER_RATE_LIMITED");
  return AppError::network("AI_TEMPLATE_PROVIDER_REJECTED_" + std::to_string(status));
}

}  // namespace

AiHttpClient::AiHttpClient(AiEndpoint endpoint, AiClientLimits limits, void* handle)
    : endpoint_(std::move(endpoint)), limits_(limits), curl_(handle) {}

AiHttpClient::~AiHttpClient() {
  if (curl_) curl_easy_cleanup(static_cast<CURL*>(curl_));
}

Result<std::unique_ptr<AiHttpClient>> AiHttpClient::create(AiEndpoint endpoint, AiClientLimits limits) {
  // An empty origin is refused here, so send never resolves a path against nothing.
  if (!curl_global_ready() || endpoint.origin.empty()) return connection_failed();
  CURL* h = curl_easy_init();
  if (!h) return connection_failed();
  return std::unique_ptr<AiHttpClient>(new AiHttpClient(std::move(endpoint), limits, h));
}

Result<ojson> AiHttpClient::send(const ProviderRequest& request) const {
  CURL* c = static_cast<CURL*>(curl_);
  auto target = resolve_url(endpoint_.origin, request.path);
  if (!target) return connection_failed();
  std::string url = *target;

  HeaderList headers;
  headers.add("Expect:");  // no 100-continue round trip before the body
  headers.add("Content-Type: application/json");
  for (const auto& h : request.headers) headers.add(h.str());

  // One deadline covers every hop. With 60000 ms, if the first hop takes 45000 ms, the second gets
  // 15000 ms in total and min(12000, 15000) = 12000 ms to connect.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limits_.request_timeout_ms);
  bool post = true;
  Exchange ex;
  for (int redirects = 0;; ++redirects) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return connection_failed();
    ex = Exchange{};
    ex.cap = limits_.max_body_bytes;
    // curl_easy_reset drops every option of the previous hop, callbacks included, so all of them
    // are set again below.
    curl_easy_reset(c);
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    // Automatic following is off so that each Location can be checked against the origin before
    // the key is sent again.
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, std::min<long>(limits_.connect_timeout_ms, left.count()));
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
    curl_easy_setopt(c, CURLOPT_USERAGENT, kUserAgent);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, endpoint_.plain_http ? "http,https" : "https");
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.l);
    if (post) {
      curl_easy_setopt(c, CURLOPT_POST, 1L);
      // libcurl reads the body in place from request.body, which stays valid because request
      // outlives this call.
      curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body.data());
      curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    } else {
      curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    }
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &ex);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &ex);
    CURLcode rc = curl_easy_perform(c);

    // With no complete final header block, as after a timeout, a refused connection or a TLS
    // failure, there is no status to judge, so any such curl error ends here.
    if (!ex.headers_done) return connection_failed();
    // A redirect status with no Location is not followed and falls through to status_error, so a
    // 302 gives AI_TEMPLATE_PROVIDER_REJECTED_302.
    if (is_redirect(ex.status) && !ex.location.empty()) {
      // Only to the provider's own origin, and at most ten in a row; anything
      // else ends here, before the key is sent anywhere else.
      if (redirects >= limits_.max_redirects) return connection_failed();
      // A relative Location resolves against the current hop's url. The result must have a
      // non-empty origin that equals the configured one.
      auto next = resolve_url(url, ex.location);
      if (!next || url_origin(*next).empty() || url_origin(*next) != endpoint_.origin) return connection_failed();
      url = *next;
      // A 303 makes every later hop a GET without the body; 301, 302, 307 and 308 repeat the POST
      // unchanged.
      if (ex.status == 303) post = false;
      continue;
    }
    if (!is_success(ex.status)) return status_error(ex.status);
    // The body is read up to one byte past the cap (never refused by its
    // declared length alone: the status decides first).
    if (ex.over_cap) return AppError::validation("AI_TEMPLATE_RESPONSE_TOO_LARGE");
    // This is checked after status and size because a refused or oversized body also leaves rc as
    // a write error.
    if (rc != CURLE_OK) return AppError::network("AI_TEMPLATE_RESPONSE_FAILED");
    break;
  }
  // Depth-limited, so a hostile reply cannot exhaust the stack.
  std::string err;
  auto parsed = parse_args(ex.body, &err);
  if (!parsed) return AppError::validation("AI_TEMPLATE_INVALID_RESPONSE");
  return std::move(parsed->value);
}
