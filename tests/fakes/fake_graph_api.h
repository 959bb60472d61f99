#pragma once
#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>
#include <vector>

// The WhatsApp Cloud part of Meta's Graph API on 127.0.0.1, for tests and
// benchmarks. It checks "Authorization: Bearer <token>" against the accepted
// tokens (401 with code 190 otherwise), records every request, and answers:
//   GET    /{v}/{waba}/phone_numbers          the numbers set for the WABA
//   POST   /{v}/{phone}/messages              {"messages":[{"id":"wamid.N"}]}
//   POST   /{v}/{phone}/media                 {"id":"media.N"}
//   POST   /{v}/{app}/uploads                 {"id":"upload:session.N"}
//   POST   /{v}/upload:...                    {"h":"handle.N"}
//   GET    /{v}/{waba}/message_templates      the templates, 100 a page by "after" cursors
//   DELETE /{v}/{waba}/message_templates      {"success":true}
//   POST   /{v}/{waba}/message_templates      {"id":"<digits>","status":"PENDING","category":...}
//   POST   /{v}/{template id}                 {"success":true} (edit)
// A script (first match wins, optionally once) replaces any answer: a status
// and body (error envelopes, non-JSON, oversize), a redirect, a declared
// length, or a connection dropped after the headers. `latency_ms` delays
// every answer; `hold_max_ms` holds each message post a random 0..N ms more.
// Message posts can be tracked per destination (with the times each was
// received and answered) and held open until a test releases them.
// GET /__fake/message-posts answers the tracked posts (no token needed):
//   {"posts":[{"to":"+60...","receivedAt":ms,"answeredAt":ms|null},...]}
class FakeGraphApi {
 public:
  struct Recorded {
    std::string method;
    std::string path;
    std::string query;  // raw, as sent
    std::multimap<std::string, std::string> params;
    httplib::Headers headers;
    std::string body;
    struct FormPart {
      std::string name, filename, content_type, content;
    };
    std::vector<FormPart> files;  // multipart/form-data parts
    std::string header(const std::string& name) const;
  };
  struct Script {
    std::string method;       // "" for any
    std::string path_suffix;  // matched against the end of the path; "" for any
    int status = 200;
    std::string body;
    std::string content_type = "application/json";
    std::string location;           // a redirect target
    int64_t declared_length = -1;   // Content-Length to declare (the body is padded to it)
    bool drop_after_headers = false;
    bool once = false;
  };

  FakeGraphApi();
  ~FakeGraphApi();

  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  int port() const { return port_; }

  void accept_token(const std::string& token);
  void set_phone_numbers(const std::string& waba, nlohmann::json entries);
  void set_templates(std::vector<nlohmann::json> templates);
  void script(Script s);
  void clear_scripts();

  // One message post, as tracked (wall-clock milliseconds).
  struct MessagePost {
    std::string to;
    int64_t received_at = 0;
    int64_t answered_at = 0;  // 0 while the answer is held
  };
  std::vector<MessagePost> message_posts() const;
  // Message posts per destination ("to" of the body).
  std::map<std::string, int> posts_per_destination() const;

  // While holding, each message post waits (after it is tracked) until released.
  void hold_messages();
  void release_messages();
  // Waits until at least n message posts are waiting in a hold (false after 10 s).
  bool wait_for_held(std::size_t n);

  std::vector<Recorded> requests() const;
  std::size_t request_count() const;
  void clear_requests();
  // Keep no request log (benchmarks).
  std::atomic<bool> record{true};
  std::atomic<int> latency_ms{0};
  // Templates per listed page (Meta's is 100; tests change it to reach the caps).
  std::atomic<std::size_t> template_page_size{100};
  // Number of TCP connections the server has accepted.
  std::atomic<int> connections{0};
  // Track message posts (off for benchmarks: the list grows with every post).
  std::atomic<bool> track_messages{false};
  std::atomic<int> hold_max_ms{0};

  httplib::Server server;

 private:
  void handle(const httplib::Request& req, httplib::Response& res);
  bool answer_script(const httplib::Request& req, httplib::Response& res);
  void answer_control(const httplib::Request& req, httplib::Response& res);
  // Tracks a message post and waits out holds; returns its index (or -1).
  long begin_message(const httplib::Request& req);
  void end_message(long index);
  void answer(const httplib::Request& req, httplib::Response& res);

  mutable std::mutex m_;
  std::set<std::string> tokens_;
  std::map<std::string, nlohmann::json> numbers_;
  std::vector<nlohmann::json> templates_;
  std::vector<Script> scripts_;
  std::vector<Recorded> log_;
  std::vector<MessagePost> posts_;
  bool holding_ = false;
  std::size_t held_ = 0;
  std::condition_variable held_cv_;
  uint64_t rng_ = 0x9E3779B97F4A7C15ull;
  std::atomic<std::size_t> count_{0};
  std::atomic<int> seq_{0};
  int port_ = 0;
  std::thread thread_;
};

// A listener on 127.0.0.1 that accepts each connection and closes it at once
// (a peer that drops the connection before answering).
class DroppingListener {
 public:
  DroppingListener();
  ~DroppingListener();
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// A template record as the Graph API lists it.
nlohmann::json graph_template(const std::string& id, const std::string& name, const std::string& language = "en_US",
                              const std::string& status = "APPROVED", const std::string& category = "MARKETING");
