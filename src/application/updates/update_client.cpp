/*
 * Performs the update check over libcurl and checks what comes back. request_update builds the
 * query URL from the configured endpoint, then runs up to three GETs in a loop that follows
 * redirects itself and validates each target host, while the callbacks gather the body and
 * Content-Type into a shared Exchange under a byte cap. The final answer must be JSON; a 2xx body
 * is read strictly and passed to validate_response, which enforces size limits and version
 * consistency against the installed version.
 */
#include "application/updates/update_client.h"

#include <curl/curl.h>

#include <chrono>
#include <memory>

#include "application/updates/release_version.h"
#include "application/updates/update_url.h"

namespace {

constexpr const char* kUnreachable = "the update service could not be reached";
constexpr const char* kTooLarge = "the update response exceeded the size limit";

// Shared by both callbacks for one request; reset before every attempt so a redirect's body or
// headers do not carry into the next.
struct Exchange {
  std::size_t cap = 0;
  std::string body;
  std::string content_type;
  bool has_content_type = false;
  bool over_cap = false;
};

size_t on_body(char* data, size_t size, size_t n, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  size_t len = size * n;
  // Returning fewer bytes than were given makes curl stop with CURLE_WRITE_ERROR; over_cap tells
  // this case apart from other write errors.
  if (ex->body.size() + len > ex->cap) {
    ex->over_cap = true;
    return 0;  // aborts the transfer
  }
  ex->body.append(data, len);
  return len;
}

size_t on_header(char* data, size_t size, size_t n, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  size_t len = size * n;
  std::string line(data, len);
  // Each status line starts a new header block, so a Content-Type seen on an earlier response is
  // forgotten.
  if (line.rfind("HTTP/", 0) == 0) {  // a new response (redirects are not followed by curl)
    ex->has_content_type = false;
    ex->content_type.clear();
    return len;
  }
  size_t colon = line.find(':');
  if (colon == std::string::npos) return len;
  std::string name = line.substr(0, colon);
  for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (name == "content-type") {
    std::string v = line.substr(colon + 1);
    while (!v.empty() && (v.back() == '\n' || v.back() == '\r')) v.pop_back();
    size_t b = v.find_first_not_of(" \t");
    ex->content_type = b == std::string::npos ? "" : v.substr(b);
    while (!ex->content_type.empty() && (ex->content_type.back() == ' ' || ex->content_type.back() == '\t'))
      ex->content_type.pop_back();
    ex->has_content_type = true;
  }
  return len;
}

bool json_content_type(const Exchange& ex) {
  if (!ex.has_content_type) return false;
  std::string lower;
  for (unsigned char c : ex.content_type) {
    // Any control character other than tab rejects the header; otherwise the lowercased value must
    // start with "application/json", so "application/json; charset=utf-8" passes.
    if (!(c == '\t' || (c >= 0x20 && c <= 0x7e))) return false;
    lower.push_back(static_cast<char>(std::tolower(c)));
  }
  return lower.rfind("application/json", 0) == 0;
}

struct CurlHandle {
  CURL* h = curl_easy_init();
  ~CurlHandle() {
    if (h) curl_easy_cleanup(h);
  }
};
struct HeaderList {
  curl_slist* l = nullptr;
  ~HeaderList() { curl_slist_free_all(l); }
};

bool is_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

Result<UpdateApiResponse> request_update(const UpdateConfig& cfg) {
  auto endpoint = parse_url(cfg.endpoint);
  if (!endpoint) return AppError::validation("the update URL is invalid");
  PV_TRY_VOID(validate_parsed_url(*endpoint, cfg.service_hosts, cfg.allow_loopback_http));

  // Initialized once per process on the first call; a failed global init makes every later call
  // fail too.
  static const bool curl_ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  CurlHandle curl;
  if (!curl_ready || !curl.h) return AppError::network("unable to prepare the update check");
  char* product = curl_easy_escape(curl.h, cfg.product_code.c_str(), 0);
  char* version = curl_easy_escape(curl.h, cfg.installed_version.c_str(), 0);
  std::string query = std::string("product=") + product + "&current_version=" + version;
  curl_free(product);
  curl_free(version);
  std::string url = endpoint->normalized;
  // The fragment is cut before the query is appended, since otherwise the parameters would land
  // inside it.
  if (auto hash = url.find('#'); hash != std::string::npos) url.erase(hash);
  url += (url.find('?') == std::string::npos ? "?" : "&") + query;

  HeaderList headers;
  headers.l = curl_slist_append(headers.l, "Accept: application/json");
  std::string agent = cfg.product_code + "/" + cfg.installed_version;

  // One deadline covers every attempt: with a 15000 ms time-out and a first request taking 4000
  // ms, the next request gets 11000 ms.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(cfg.timeout_ms);
  Exchange ex;
  ex.cap = cfg.size_cap;
  long status = 0;
  int requested = 0;
  while (true) {
    ++requested;
    ex.body.clear();
    ex.over_cap = false;
    ex.has_content_type = false;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return AppError::network(kUnreachable);
    // Reset clears the previous attempt's options, so all of them are set again on each pass.
    curl_easy_reset(curl.h);
    curl_easy_setopt(curl.h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl.h, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(curl.h, CURLOPT_HTTPHEADER, headers.l);
    curl_easy_setopt(curl.h, CURLOPT_USERAGENT, agent.c_str());
    curl_easy_setopt(curl.h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl.h, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
    curl_easy_setopt(curl.h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl.h, CURLOPT_PROTOCOLS_STR, cfg.allow_loopback_http ? "http,https" : "https");
    // curl stops early with CURLE_FILESIZE_EXCEEDED when the server announces a larger size;
    // on_body covers bodies of unannounced length.
    curl_easy_setopt(curl.h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(cfg.size_cap));
    curl_easy_setopt(curl.h, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(curl.h, CURLOPT_WRITEDATA, &ex);
    curl_easy_setopt(curl.h, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(curl.h, CURLOPT_HEADERDATA, &ex);
    CURLcode rc = curl_easy_perform(curl.h);
    curl_easy_getinfo(curl.h, CURLINFO_RESPONSE_CODE, &status);
    if (rc == CURLE_FILESIZE_EXCEEDED || (rc == CURLE_WRITE_ERROR && ex.over_cap))
      return AppError::network(kTooLarge);
    if (rc != CURLE_OK) return AppError::network(kUnreachable);

    char* location = nullptr;
    curl_easy_getinfo(curl.h, CURLINFO_REDIRECT_URL, &location);
    // requested < 3 allows two redirects; a third redirect response leaves the loop with a 3xx
    // status and ends as an error below.
    if (is_redirect(status) && location && requested < 3) {
      auto target = parse_url(location);
      if (!target || !validate_parsed_url(*target, cfg.service_hosts, cfg.allow_loopback_http).ok())
        return AppError::network(kUnreachable);  // an untrusted redirect is never followed
      url = target->normalized;
      continue;
    }
    break;
  }

  // Checks the last requested URL once more, which after a redirect is the target's normalized
  // form.
  auto final_url = parse_url(url);
  if (!final_url) return AppError::validation("the update URL is invalid");
  PV_TRY_VOID(validate_parsed_url(*final_url, cfg.service_hosts, cfg.allow_loopback_http));
  if (!json_content_type(ex)) return AppError::network("the update service returned an unexpected content type");

  std::string err;
  if (status >= 200 && status <= 299) {
    auto parsed = parse_strict(ex.body, &err);
    std::optional<UpdateApiResponse> reply;
    if (parsed) reply = api_response_from_json(*parsed);
    if (!reply) return AppError::network("the update service returned invalid data");
    return validate_response(cfg, std::move(*reply));
  }
  // A non-2xx reply may carry a message of up to 2048 characters, which is passed on as the error;
  // anything else gets the generic text.
  auto parsed = parse_strict(ex.body, &err);
  if (parsed && parsed->is_object()) {
    auto m = parsed->find("message");
    if (m != parsed->end() && m->is_string() && m->get<std::string>().size() <= 2048)
      return AppError::network(m->get<std::string>());
  }
  return AppError::network("the update service rejected the request");
}

Result<UpdateApiResponse> validate_response(const UpdateConfig& cfg, UpdateApiResponse reply) {
  if (!reply.ok) return AppError::network("the update service reported an unavailable result");
  auto too_long = [](const std::optional<std::string>& s, size_t max) { return s && s->size() > max; };
  // Each field has its own cap; notes alone may reach 196608 bytes.
  if (reply.current_version.size() > 128 || too_long(reply.latest_version, 128) || too_long(reply.notes, 196'608) ||
      too_long(reply.published_at, 128) || reply.download_url.size() > 2048 || reply.message.size() > 2048)
    return AppError::network("the update service returned oversized data");
  auto current = parse_release_version(reply.current_version);
  if (!current) return AppError::network("the update service returned an invalid version");
  auto installed = parse_release_version(cfg.installed_version);
  // Equality covers the pre-release and build parts, but is checked after lenient parsing, so
  // "1.2" and "v1.2.0" match.
  if (!installed || !(*current == *installed))
    return AppError::network("the update response is for a different installed version");
  if (!reply.latest_version) {
    if (reply.available) return AppError::network("the update service returned inconsistent availability");
  } else {
    auto latest = parse_release_version(*reply.latest_version);
    if (!latest) return AppError::network("the update service returned an invalid version");
    // available must agree with the versions: with installed 1.2.0 and latest 1.2.1 the comparison
    // is above zero, so available has to be true; a latest version equal to or below the installed
    // one needs false.
    if (reply.available != (compare(*latest, *installed) > 0))
      return AppError::network("the update service returned inconsistent availability");
  }
  // The download URL is checked against the download hosts, not the service hosts.
  PV_TRY(validate_url(reply.download_url, cfg.download_hosts));
  return reply;
}
