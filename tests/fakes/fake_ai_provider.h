#pragma once
#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

// The three AI providers' APIs on 127.0.0.1, for tests and the browser flows:
//   POST /v1/responses          OpenAI Responses     key in "Authorization: Bearer <key>"
//   POST /v1/messages           Anthropic Messages   key in "x-api-key", needs "anthropic-version"
//   POST /v1beta/interactions   Gemini Interactions  key in "x-goog-api-key"
// A request with another key gets 401. Otherwise each answers its own reply
// envelope around the draft text (a valid template draft unless a test sets
// another). A script (first match wins, optionally once) replaces the answer:
// a status and body, a redirect, a declared length, or a stall before the
// headers or inside the body. Every request is recorded.
class FakeAiProvider {
 public:
  struct Recorded {
    std::string path;
    httplib::Headers headers;
    std::string body;
    std::string header(const std::string& name) const;
  };
  struct Script {
    std::string path_suffix;  // "" for any
    int status = 200;
    std::string body;
    std::string location;          // a redirect target
    int64_t declared_length = -1;  // pads the body with spaces to this length
    int stall_before_ms = 0;       // no answer at all for this long
    int stall_body_ms = 0;         // headers and part of the body, then nothing for this long
    bool once = false;
  };

  FakeAiProvider();
  ~FakeAiProvider();

  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  int port() const { return port_; }

  void accept_key(const std::string& key);
  // The text each provider returns as its output (JSON of a draft, or anything).
  void set_draft_text(const std::string& text);
  static nlohmann::json sample_draft();
  void script(Script s);
  void clear_scripts();
  std::vector<Recorded> requests() const;

 private:
  void handle(const httplib::Request& req, httplib::Response& res);
  bool answer_script(const httplib::Request& req, httplib::Response& res);
  // Waits up to ms, or until the server stops.
  void stall(int ms);

  mutable std::mutex m_;
  std::condition_variable stop_cv_;
  bool stopping_ = false;
  std::string key_;
  std::string draft_text_;
  std::vector<Script> scripts_;
  std::vector<Recorded> log_;
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};
