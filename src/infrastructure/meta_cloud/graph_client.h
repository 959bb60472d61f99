#pragma once
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"

// Limits of every Graph API request. Tests shorten the time-outs; nothing else
// changes them.
struct GraphLimits {
  long connect_timeout_ms = 10'000;
  long request_timeout_ms = 20'000;
  std::size_t max_body_bytes = 1'048'576;
};

// A file streamed as a request body (or as the file part of a form) with its
// declared length; never read into memory whole.
struct StreamedFile {
  std::FILE* file = nullptr;
  int64_t length = 0;
  std::string filename;
  std::string content_type;
};

struct GraphRequest {
  std::string method = "GET";  // GET, POST or DELETE
  std::string url;
  const std::string* bearer_token = nullptr;
  std::vector<std::string> headers;       // extra "Name: value" lines
  std::optional<std::string> json_body;   // sent as application/json
  std::optional<StreamedFile> raw_body;   // sent as is with its content type
  // multipart/form-data: "messaging_product"="whatsapp", then "file".
  std::optional<StreamedFile> media_form;
};

// What came back. `failure` says why there is no usable body:
//  NoResponse    - nothing arrived (connect failure, time-out, reset before headers)
//  Unreachable   - the connection could not be made or timed out before a response
//  ReadError     - headers arrived but the body could not be read
//  TooLarge      - the body declared or delivered more than the cap
struct GraphExchange {
  enum class Failure { None, Unreachable, NoResponse, ReadError, TooLarge };
  Failure failure = Failure::None;
  long status = 0;
  std::string body;
};

// One blocking HTTP client shared by every Graph request. Easy handles are
// pooled and reused, so consecutive requests to the same host ride one
// kept-alive connection (a campaign pays one TLS handshake, not one per
// recipient). Safe to use from several threads at once.
class GraphClient {
 public:
  GraphClient(GraphLimits limits, bool allow_plain_http);
  ~GraphClient();
  GraphClient(const GraphClient&) = delete;
  GraphClient& operator=(const GraphClient&) = delete;

  // False when libcurl could not be set up.
  bool ready() const { return ready_; }
  GraphExchange perform(const GraphRequest& request) const;

 private:
  struct Handle;
  std::unique_ptr<Handle> take() const;
  void give_back(std::unique_ptr<Handle> h) const;

  GraphLimits limits_;
  bool allow_plain_http_;
  bool ready_ = false;
  mutable std::mutex pool_mutex_;
  mutable std::vector<std::unique_ptr<Handle>> pool_;
};
