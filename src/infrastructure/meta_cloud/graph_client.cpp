/*
 * Sends each request as one blocking libcurl transfer on an easy handle taken from a small pool
 * guarded by a mutex. take hands out a pooled handle or makes a new one; perform resets it, sets
 * the URL, limits, headers and whichever body the request carries, runs the transfer and sorts the
 * outcome into a failure kind; give_back then returns the handle to the pool. The response body is
 * collected through a sink that stops the transfer at the byte cap. Header lists, which may hold
 * the bearer token, are zeroed before they are freed.
 */
#include "infrastructure/meta_cloud/graph_client.h"

#include <curl/curl.h>
#include <sodium.h>

#include <cstring>

#include "common/secret_text.h"

namespace {

constexpr const char* kUserAgent = "Parlivo/" PARLIVO_VERSION;
// A returned handle is kept only while fewer than this many are pooled; any extra one is
// destroyed, and its connections go with it.
constexpr std::size_t kPoolSize = 8;

bool curl_global_ready() {
  // The function-local static runs curl_global_init once, even when several clients are built from
  // several threads.
  static const bool ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return ok;
}

struct BodySink {
  std::string* body;
  std::size_t cap;
  bool over_cap = false;
};

size_t on_body(char* data, size_t size, size_t n, void* user) {
  auto* sink = static_cast<BodySink*>(user);
  size_t len = size * n;
  // Returning anything other than len makes curl end the transfer with CURLE_WRITE_ERROR. With the
  // default cap of 1,048,576, a body already holding 1,048,000 bytes plus a 1,000-byte chunk trips
  // this check.
  if (sink->body->size() + len > sink->cap) {
    sink->over_cap = true;
    return 0;  // aborts the transfer: nothing beyond the cap is buffered
  }
  sink->body->append(data, len);
  return len;
}

size_t on_file_read(char* buffer, size_t size, size_t n, void* user) {
  auto* f = static_cast<std::FILE*>(user);
  size_t got = std::fread(buffer, 1, size * n, f);
  // A read of zero bytes with no stream error is end of file, which ends the upload; a stream
  // error cancels the request instead.
  if (got == 0 && std::ferror(f)) return CURL_READFUNC_ABORT;
  return got;
}

struct HeaderList {
  curl_slist* l = nullptr;
  void add(const std::string& line) { l = curl_slist_append(l, line.c_str()); }
  // The list holds the bearer token: overwrite every line before freeing it.
  ~HeaderList() {
    for (curl_slist* n = l; n; n = n->next)
      if (n->data) sodium_memzero(n->data, std::strlen(n->data));
    curl_slist_free_all(l);
  }
};

struct Mime {
  curl_mime* m = nullptr;
  ~Mime() {
    if (m) curl_mime_free(m);
  }
};

}  // namespace

struct GraphClient::Handle {
  CURL* h = nullptr;
  // curl_easy_init may return null; perform reports NoResponse for such a handle.
  Handle() : h(curl_easy_init()) {}
  ~Handle() {
    if (h) curl_easy_cleanup(h);
  }
};

GraphClient::GraphClient(GraphLimits limits, bool allow_plain_http)
    : limits_(limits), allow_plain_http_(allow_plain_http) {
  ready_ = curl_global_ready();
  if (ready_) {
    // A probe handle shows that easy handles can be made, and it is kept as the first pooled
    // handle.
    auto probe = std::make_unique<Handle>();
    ready_ = probe->h != nullptr;
    if (ready_) pool_.push_back(std::move(probe));
  }
}

GraphClient::~GraphClient() = default;

std::unique_ptr<GraphClient::Handle> GraphClient::take() const {
  {
    std::lock_guard<std::mutex> lock(pool_mutex_);
    if (!pool_.empty()) {
      auto h = std::move(pool_.back());
      pool_.pop_back();
      return h;
    }
  }
  return std::make_unique<Handle>();
}

void GraphClient::give_back(std::unique_ptr<Handle> h) const {
  std::lock_guard<std::mutex> lock(pool_mutex_);
  if (pool_.size() < kPoolSize) pool_.push_back(std::move(h));
}

GraphExchange GraphClient::perform(const GraphRequest& req) const {
  GraphExchange ex;
  auto handle = take();
  CURL* c = handle->h;
  if (!c) {
    ex.failure = GraphExchange::Failure::NoResponse;
    return ex;
  }
  // Reset keeps the handle's live connections, so the next request to the
  // same host reuses the kept-alive one.
  curl_easy_reset(c);
  curl_easy_setopt(c, CURLOPT_URL, req.url.c_str());
  // Keeps libcurl from using signals for its time-outs, which is needed when several threads run
  // transfers at once.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  // Redirects are not followed, so a 3xx comes back as the status.
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, limits_.connect_timeout_ms);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, limits_.request_timeout_ms);
  curl_easy_setopt(c, CURLOPT_USERAGENT, kUserAgent);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, allow_plain_http_ ? "http,https" : "https");
  // A response that declares a larger length fails with CURLE_FILESIZE_EXCEEDED; a body without a
  // declared length is still capped by the sink.
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits_.max_body_bytes));

  HeaderList headers;
  // No "Expect: 100-continue" round trip before a body.
  headers.add("Expect:");
  // The header line is kept in a local string so that it can be passed to wipe_string once the
  // transfer ends.
  std::string auth;
  if (req.bearer_token) {
    auth = "Authorization: Bearer " + *req.bearer_token;
    headers.add(auth);
  }
  for (const auto& h : req.headers) headers.add(h);

  Mime mime;
  if (req.method == "GET") {
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  } else if (req.method == "DELETE") {
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, "DELETE");
  } else {
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    if (req.json_body) {
      headers.add("Content-Type: application/json");
      curl_easy_setopt(c, CURLOPT_POSTFIELDS, req.json_body->data());
      curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.json_body->size()));
    } else if (req.raw_body) {
      headers.add("Content-Type: " + req.raw_body->content_type);
      curl_easy_setopt(c, CURLOPT_READFUNCTION, on_file_read);
      curl_easy_setopt(c, CURLOPT_READDATA, req.raw_body->file);
      curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.raw_body->length));
    } else if (req.media_form) {
      mime.m = curl_mime_init(c);
      curl_mimepart* p = curl_mime_addpart(mime.m);
      curl_mime_name(p, "messaging_product");
      curl_mime_data(p, "whatsapp", CURL_ZERO_TERMINATED);
      p = curl_mime_addpart(mime.m);
      curl_mime_name(p, "file");
      curl_mime_data_cb(p, static_cast<curl_off_t>(req.media_form->length), on_file_read, nullptr, nullptr,
                        req.media_form->file);
      curl_mime_filename(p, req.media_form->filename.c_str());
      curl_mime_type(p, req.media_form->content_type.c_str());
      curl_easy_setopt(c, CURLOPT_MIMEPOST, mime.m);
    } else {
      curl_easy_setopt(c, CURLOPT_POSTFIELDS, "");
      curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
    }
  }
  // Set only after every branch has added its Content-Type line, so curl gets the whole list.
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.l);

  BodySink sink{&ex.body, limits_.max_body_bytes};
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);

  CURLcode rc = curl_easy_perform(c);
  wipe_string(auth);
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &ex.status);
  if (rc == CURLE_FILESIZE_EXCEEDED || (rc == CURLE_WRITE_ERROR && sink.over_cap)) {
    ex.failure = GraphExchange::Failure::TooLarge;
  } else if (rc != CURLE_OK) {
    // A non-zero status means headers arrived before the failure, so the body was cut off rather
    // than never sent.
    if (ex.status != 0) {
      ex.failure = GraphExchange::Failure::ReadError;
    } else if (rc == CURLE_OPERATION_TIMEDOUT || rc == CURLE_COULDNT_CONNECT || rc == CURLE_COULDNT_RESOLVE_HOST) {
      ex.failure = GraphExchange::Failure::Unreachable;
    } else {
      ex.failure = GraphExchange::Failure::NoResponse;
    }
  }
  // A handle whose transfer failed may hold a broken connection; curl drops
  // those itself, so the handle stays usable.
  give_back(std::move(handle));
  return ex;
}
