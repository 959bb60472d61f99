#pragma once
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

// One request, read completely (head and body) before any handler sees it.
struct HttpRequest {
  std::string method;
  std::string path;   // percent-decoded, without the query
  std::string query;  // the raw text after '?', if any
  std::vector<std::pair<std::string, std::string>> headers;  // names in lower case, in order
  std::string body;

  // The value of a header given exactly once; nullopt when absent or repeated.
  std::optional<std::string> single_header(std::string_view lower_name) const;
  size_t header_count(std::string_view lower_name) const;
  // A percent-decoded query parameter.
  std::optional<std::string> query_param(std::string_view name) const;
};

struct HttpResponse {
  int status = 200;
  std::string content_type = "text/plain; charset=utf-8";
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  void set(int s, std::string b, std::string type) {
    status = s;
    body = std::move(b);
    content_type = std::move(type);
  }
};

struct HttpLimits {
  // From the first byte of a request (or the accept) to its complete head.
  std::chrono::milliseconds head_time{2000};
  // A kept-alive connection waiting for its next request.
  std::chrono::milliseconds idle_time{5000};
  // From the complete head to the complete body.
  std::chrono::milliseconds body_time{10000};
  // Writing one response.
  std::chrono::milliseconds write_time{10000};
  size_t max_head_bytes = 16 * 1024;
  size_t max_body_bytes = 64 * 1024 * 1024;
  // Open connections from one peer address, and in all.
  size_t max_per_client = 64;
  size_t max_connections = 512;
  size_t workers = 8;
};

// A small HTTP/1.1 server for the loopback bridge. One thread accepts and reads
// requests without blocking: a connection holds no worker while its head or
// body is still arriving, a head must be complete within `head_time`, and a
// peer's oldest unfinished connection makes way when it opens more than
// `max_per_client`. Only a complete request reaches a worker, first `screen`
// (after the head: may refuse before the body is read), then `handle`.
// Requests are read with a Content-Length or without a body; every buffer that
// held a request is overwritten once it has been answered (a body may carry a
// PIN).
class HttpFront {
 public:
  using Screen = std::function<std::optional<HttpResponse>(const HttpRequest&)>;
  using Handler = std::function<void(const HttpRequest&, HttpResponse&)>;

  HttpFront(HttpLimits limits, Screen screen, Handler handle);
  ~HttpFront();
  HttpFront(const HttpFront&) = delete;
  HttpFront& operator=(const HttpFront&) = delete;

  // Binds 127.0.0.1 (port 0 picks a free one); returns the port or -1.
  int bind(int port);
  // Serves until stop(); the workers are joined before it returns.
  void serve();
  // Safe from any thread, also before serve().
  void stop();

 private:
  struct Conn;
  void loop();
  void accept_all();
  void make_room_for(const std::string& peer);
  void on_readable(Conn& c);
  bool parse_head(Conn& c);
  void dispatch(Conn& c);
  void work(std::shared_ptr<Conn> c);
  void finish(std::shared_ptr<Conn> c, bool keep);
  void answer_and_close(Conn& c, int status, const std::string& text);
  void close_conn(int fd);
  void wake();
  bool write_all(int fd, const std::string& data);

  HttpLimits limits_;
  Screen screen_;
  Handler handle_;
  int listen_fd_ = -1;
  int wake_fd_ = -1;

  // Loop-owned.
  std::map<int, std::shared_ptr<Conn>> conns_;
  uint64_t next_serial_ = 0;

  // Handed between the loop and the workers.
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<std::shared_ptr<Conn>> jobs_;
  std::vector<std::shared_ptr<Conn>> returned_;  // kept-alive connections back from a worker
  std::vector<int> closed_by_workers_;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};
