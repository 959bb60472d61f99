/*
 * Serves HTTP/1.1 on a loopback port with one poll loop and a pool of worker threads. The loop
 * accepts connections, reads and parses request heads and bodies, and enforces deadlines and size
 * limits. A complete request becomes a job: a worker runs the handler, writes the response and
 * hands the connection back through returned_ or closed_by_workers_, waking the loop through an
 * eventfd. Only the loop thread changes conns_, and workers share the connection records as shared
 * pointers. bind must succeed before serve, which blocks until stop; request buffers and bodies
 * are zeroed before they are released.
 */
#include "bridge/http_front.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sodium.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

using Clock = std::chrono::steady_clock;

// Only ASCII letters change; every other byte stays as it is.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percent_decode(std::string_view s, bool plus_is_space) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    // A '%' needs two following hex digits, or else it is kept as is. Example: "%41" gives "A",
    // while "%4" and "%zz" stay unchanged.
    if (s[i] == '%' && i + 2 < s.size()) {
      int hi = hex_value(s[i + 1]), lo = hex_value(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    // '+' becomes a space only in query parts; the path keeps it.
    out.push_back(plus_is_space && s[i] == '+' ? ' ' : s[i]);
  }
  return out;
}

bool is_token_char(char c) {
  if (c >= 'a' && c <= 'z') return true;
  if (c >= 'A' && c <= 'Z') return true;
  if (c >= '0' && c <= '9') return true;
  // strchr finds the terminating NUL when c is 0, so that case is excluded on its own.
  return std::strchr("!#$%&'*+-.^_`|~", c) != nullptr && c != '\0';
}

const char* reason(int status) {
  switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 413: return "Content Too Large";
    case 422: return "Unprocessable Content";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    // Any other code gets the generic reason "Status".
    default: return "Status";
  }
}

std::string serialize(const HttpResponse& res, bool keep_alive) {
  std::string out = "HTTP/1.1 " + std::to_string(res.status) + " " + reason(res.status) + "\r\n";
  out += "Content-Type: " + res.content_type + "\r\n";
  out += "Content-Length: " + std::to_string(res.body.size()) + "\r\n";
  for (const auto& [name, value] : res.headers) out += name + ": " + value + "\r\n";
  out += keep_alive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
  out += res.body;
  return out;
}

void wipe(std::string& s) {
  // Zeros the whole capacity, not just the size, so bytes left over from earlier, longer contents
  // are overwritten too.
  if (s.capacity() > 0) sodium_memzero(s.data(), s.capacity());
  s.clear();
}

}  // namespace

std::optional<std::string> HttpRequest::single_header(std::string_view lower_name) const {
  const std::string* found = nullptr;
  for (const auto& [name, value] : headers) {
    if (name != lower_name) continue;
    // A header given more than once counts as absent, so a repeated header is never read as one
    // value.
    if (found) return std::nullopt;
    found = &value;
  }
  if (!found) return std::nullopt;
  return *found;
}

size_t HttpRequest::header_count(std::string_view lower_name) const {
  size_t n = 0;
  for (const auto& h : headers) n += h.first == lower_name;
  return n;
}

std::optional<std::string> HttpRequest::query_param(std::string_view name) const {
  std::string_view q = query;
  while (!q.empty()) {
    size_t amp = q.find('&');
    std::string_view part = q.substr(0, amp);
    q.remove_prefix(amp == std::string_view::npos ? q.size() : amp + 1);
    size_t eq = part.find('=');
    std::string key = percent_decode(part.substr(0, eq), true);
    // The first parameter whose decoded key matches wins; a key with no '=' gives an empty string.
    if (key != name) continue;
    return eq == std::string_view::npos ? std::string() : percent_decode(part.substr(eq + 1), true);
  }
  return std::nullopt;
}

// One client connection. Idle waits between requests, Head reads the request head, Body reads the
// body, and Busy means a worker holds it; the loop then neither polls it nor applies its deadline.
// serial orders connections by age for eviction.
struct HttpFront::Conn {
  enum class Phase { Idle, Head, Body, Busy };
  int fd = -1;
  std::string peer;
  uint64_t serial = 0;
  Phase phase = Phase::Head;
  // When the current phase times out; reset each time the phase changes.
  Clock::time_point deadline;
  std::string buf;  // bytes received and not yet taken into a request
  HttpRequest req;
  // Number of body bytes expected, set by parse_head.
  size_t body_len = 0;
  // Cleared at end of input or by the request's Connection header, and never set again.
  bool keep_alive = true;
};

HttpFront::HttpFront(HttpLimits limits, Screen screen, Handler handle)
    : limits_(limits), screen_(std::move(screen)), handle_(std::move(handle)) {
  // wake writes to this eventfd and the loop reads it, so poll can be interrupted.
  wake_fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

HttpFront::~HttpFront() {
  stop();
  for (auto& w : workers_)
    if (w.joinable()) w.join();
  for (auto& [fd, c] : conns_) ::close(fd);
  if (listen_fd_ >= 0) ::close(listen_fd_);
  if (wake_fd_ >= 0) ::close(wake_fd_);
}

int HttpFront::bind(int port) {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) return -1;
  int one = 1;
  setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port < 0 ? 0 : port));
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listen_fd_, 512) != 0) {
    ::close(listen_fd_);
    listen_fd_ = -1;
    return -1;
  }
  socklen_t len = sizeof addr;
  getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  return ntohs(addr.sin_port);
}

void HttpFront::stop() {
  {
    std::lock_guard<std::mutex> l(m_);
    // Workers see the flag through the condition variable and the loop through the eventfd, so
    // both are woken.
    stopping_ = true;
  }
  cv_.notify_all();
  wake();
}

void HttpFront::wake() {
  uint64_t one = 1;
  if (wake_fd_ >= 0) [[maybe_unused]] auto n = ::write(wake_fd_, &one, sizeof one);
}

void HttpFront::serve() {
  if (listen_fd_ < 0) return;
  // Each worker waits for a job or for stop; on stop it returns even if jobs are still queued.
  for (size_t i = 0; i < limits_.workers; ++i)
    workers_.emplace_back([this] {
      for (;;) {
        std::shared_ptr<Conn> c;
        {
          std::unique_lock<std::mutex> l(m_);
          cv_.wait(l, [this] { return stopping_ || !jobs_.empty(); });
          if (stopping_) return;
          c = std::move(jobs_.front());
          jobs_.pop_front();
        }
        work(std::move(c));
      }
    });
  // The calling thread runs the poll loop until stop.
  loop();
  for (auto& w : workers_)
    if (w.joinable()) w.join();
  workers_.clear();
  // Once the workers are joined, nothing else touches the connections, so they are zeroed and
  // closed here.
  std::lock_guard<std::mutex> l(m_);
  for (auto& [fd, c] : conns_) {
    wipe(c->buf);
    wipe(c->req.body);
    ::close(fd);
  }
  conns_.clear();
  jobs_.clear();
  returned_.clear();
  closed_by_workers_.clear();
}

void HttpFront::loop() {
  std::vector<pollfd> fds;
  std::vector<std::shared_ptr<Conn>> polled;
  for (;;) {
    std::vector<std::shared_ptr<Conn>> back;
    {
      std::lock_guard<std::mutex> l(m_);
      if (stopping_) return;
      // Connections a worker finished with and did not keep are closed here, on the only thread
      // that changes conns_.
      for (int fd : closed_by_workers_) close_conn(fd);
      closed_by_workers_.clear();
      back.swap(returned_);
    }
    for (auto& c : back) {
      // The finished request is dropped before the connection is reused.
      c->req = HttpRequest{};
      if (c->buf.empty()) {
        c->phase = Conn::Phase::Idle;
        c->deadline = Clock::now() + limits_.idle_time;
      } else {
        // Pipelined bytes of the next request are already here.
        c->phase = Conn::Phase::Head;
        c->deadline = Clock::now() + limits_.head_time;
        on_readable(*c);
      }
    }

    fds.clear();
    polled.clear();
    fds.push_back({wake_fd_, POLLIN, 0});
    fds.push_back({listen_fd_, POLLIN, 0});
    auto now = Clock::now();
    auto next = Clock::time_point::max();
    for (auto& [fd, c] : conns_) {
      if (c->phase == Conn::Phase::Busy) continue;
      fds.push_back({fd, POLLIN, 0});
      polled.push_back(c);
      next = std::min(next, c->deadline);
    }
    int timeout = -1;
    if (next != Clock::time_point::max())
      timeout = static_cast<int>(
          std::max<int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count() + 1));
    int n = ::poll(fds.data(), fds.size(), timeout);
    // EINTR just starts the next round; any other poll error ends the loop.
    if (n < 0 && errno != EINTR) return;
    if (fds[0].revents & POLLIN) {
      uint64_t v;
      // Reading resets the eventfd counter, so the next poll blocks again.
      [[maybe_unused]] auto r = ::read(wake_fd_, &v, sizeof v);
    }
    if (fds[1].revents & POLLIN) accept_all();
    for (size_t i = 2; i < fds.size(); ++i) {
      auto& c = polled[i - 2];
      // Accepting, or handling an earlier connection, may have closed this one, and its fd number
      // may now belong to a new connection, so the record itself is compared.
      if (c->fd < 0 || !conns_.count(c->fd) || conns_[c->fd] != c) continue;  // evicted meanwhile
      if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) on_readable(*c);
    }
    // Deadlines: an idle connection is closed; a request still arriving is
    // answered 408 and never reaches a handler.
    now = Clock::now();
    std::vector<int> expired;
    for (auto& [fd, c] : conns_)
      if (c->phase != Conn::Phase::Busy && c->deadline <= now) expired.push_back(fd);
    for (int fd : expired) {
      auto& c = *conns_[fd];
      // Nothing received yet: closed without an answer. Part of a request received: answered with
      // 408.
      if (c.phase == Conn::Phase::Idle || (c.phase == Conn::Phase::Head && c.buf.empty()))
        close_conn(fd);
      else
        answer_and_close(c, 408, "the request did not arrive in time");
    }
  }
}

void HttpFront::accept_all() {
  for (;;) {
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    int fd = ::accept4(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
    // Stops when accept fails; on this non-blocking socket that includes having no pending
    // connection left.
    if (fd < 0) return;
    char ip[INET_ADDRSTRLEN] = {0};
    inet_ntop(AF_INET, &addr.sin_addr, ip, sizeof ip);
    std::string peer = ip;
    // Room is made before counting, so at a bound an idle or head-reading connection is closed for
    // the newcomer.
    make_room_for(peer);
    size_t from_peer = 0;
    for (auto& [k, c] : conns_) from_peer += c->peer == peer;
    if (from_peer >= limits_.max_per_client || conns_.size() >= limits_.max_connections) {
      ::close(fd);  // every open connection is busy with a request
      continue;
    }
    int one = 1;
    // Responses are sent without Nagle delay.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    auto c = std::make_shared<Conn>();
    c->fd = fd;
    c->peer = std::move(peer);
    // Serials only grow, so an older connection always has a lower one.
    c->serial = next_serial_++;
    c->phase = Conn::Phase::Head;
    c->deadline = Clock::now() + limits_.head_time;
    conns_[fd] = std::move(c);
  }
}

// A peer (or everyone) at the bound: its oldest connection that is idle or
// still sending a head is closed, so that sockets held open on purpose cannot
// lock out a client that sends whole requests.
void HttpFront::make_room_for(const std::string& peer) {
  auto evict = [&](bool same_peer_only) {
    std::shared_ptr<Conn> oldest;
    for (auto& [fd, c] : conns_) {
      if (same_peer_only && c->peer != peer) continue;
      // Busy and Body connections are never evicted.
      if (c->phase != Conn::Phase::Idle && c->phase != Conn::Phase::Head) continue;
      if (!oldest || c->serial < oldest->serial) oldest = c;
    }
    if (oldest) close_conn(oldest->fd);
  };
  size_t from_peer = 0;
  for (auto& [fd, c] : conns_) from_peer += c->peer == peer;
  // At most one connection is closed per bound reached. Example: with max_per_client 4 and four
  // connections from this peer, the oldest of them in Idle or Head is closed; if all four are in
  // Body or Busy, none is.
  if (from_peer >= limits_.max_per_client) evict(true);
  if (conns_.size() >= limits_.max_connections) evict(false);
}

void HttpFront::close_conn(int fd) {
  auto it = conns_.find(fd);
  if (it == conns_.end()) return;
  wipe(it->second->buf);
  wipe(it->second->req.body);
  // fd -1 marks the record as closed for any holder that still has a pointer to it.
  it->second->fd = -1;
  conns_.erase(it);
  ::close(fd);
}

void HttpFront::answer_and_close(Conn& c, int status, const std::string& text) {
  HttpResponse res;
  res.set(status, text, "text/plain; charset=utf-8");
  std::string out = serialize(res, false);
  // Best effort: the connection is closed either way.
  [[maybe_unused]] auto n = ::send(c.fd, out.data(), out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  ::shutdown(c.fd, SHUT_WR);
  // The record leaves conns_ here, so the caller must not use c after this call.
  close_conn(c.fd);
}

void HttpFront::on_readable(Conn& c) {
  int fd = c.fd;
  bool eof = false;
  char chunk[16384];
  for (;;) {
    ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n > 0) {
      if (c.phase == Conn::Phase::Idle) {
        c.phase = Conn::Phase::Head;
        c.deadline = Clock::now() + limits_.head_time;
      }
      c.buf.append(chunk, static_cast<size_t>(n));
      // The stack copy is zeroed after appending, so request bytes do not stay on the stack.
      sodium_memzero(chunk, static_cast<size_t>(n));
      // Reading stops once a head's worth of bytes or the whole body is buffered. Example: with
      // max_head_bytes 8192 the cap is 8196, room for a head at the limit plus its blank line.
      // Poll reports the remaining bytes in a later round, and a Busy connection is not polled at
      // all.
      size_t cap = c.phase == Conn::Phase::Body ? c.body_len : limits_.max_head_bytes + 4;
      if (c.buf.size() >= cap) break;  // enough for now: the rest stays in the socket
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    // The peer finished sending (or failed): a request already complete is
    // still answered, anything short of that is never run.
    eof = true;
    c.keep_alive = false;
    break;
  }

  if (c.phase == Conn::Phase::Head) {
    size_t end = c.buf.find("\r\n\r\n");
    if (end == std::string::npos) {
      // No blank line yet: too many bytes gives 431, and end of input with a partial head closes
      // without an answer.
      if (c.buf.size() > limits_.max_head_bytes)
        answer_and_close(c, 431, "the request head is too large");
      else if (eof)
        close_conn(fd);
      return;
    }
    // The head, without its final blank line, may be at most max_head_bytes long.
    if (end + 4 > limits_.max_head_bytes + 4) {
      answer_and_close(c, 431, "the request head is too large");
      return;
    }
    // On false, parse_head has already answered and closed the connection, so c must not be
    // touched.
    if (!parse_head(c)) return;  // answered
    // Only the body and any pipelined bytes remain in buf.
    c.buf.erase(0, end + 4);
    c.phase = Conn::Phase::Body;
    c.deadline = Clock::now() + limits_.body_time;
    // 100 Continue is sent only when the client asked for it and body bytes are still missing.
    if (c.body_len > 0 && c.buf.size() < c.body_len) {
      auto expect = c.req.single_header("expect");
      if (expect && lower(*expect) == "100-continue") {
        static const char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
        [[maybe_unused]] auto n = ::send(fd, kContinue, sizeof kContinue - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
      }
    }
  }
  // A body of length zero is dispatched at once.
  if (c.phase == Conn::Phase::Body && c.buf.size() >= c.body_len) {
    dispatch(c);
    return;
  }
  if (eof) close_conn(fd);
}

bool HttpFront::parse_head(Conn& c) {
  // The caller has found the blank line, so this find cannot return npos.
  std::string_view head(c.buf.data(), c.buf.find("\r\n\r\n"));
  size_t line_end = head.find("\r\n");
  std::string_view line = head.substr(0, line_end);
  head.remove_prefix(line_end == std::string_view::npos ? head.size() : line_end + 2);

  size_t sp1 = line.find(' ');
  size_t sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
  if (sp1 == std::string_view::npos || sp2 == std::string_view::npos) {
    answer_and_close(c, 400, "malformed request line");
    return false;
  }
  std::string_view method = line.substr(0, sp1), target = line.substr(sp1 + 1, sp2 - sp1 - 1),
                   version = line.substr(sp2 + 1);
  // Only targets starting with '/' under HTTP/1.0 or HTTP/1.1 are accepted.
  if (method.empty() || (version != "HTTP/1.1" && version != "HTTP/1.0") || target.empty() || target[0] != '/') {
    answer_and_close(c, 400, "malformed request line");
    return false;
  }
  HttpRequest req;
  req.method = std::string(method);
  size_t q = target.find('?');
  // The path is decoded now; the query stays encoded until query_param decodes a part of it.
  req.path = percent_decode(target.substr(0, q), false);
  if (q != std::string_view::npos) req.query = std::string(target.substr(q + 1));
  // A decoded NUL, as from "%00", is refused.
  if (req.path.find('\0') != std::string::npos) {
    answer_and_close(c, 400, "malformed request target");
    return false;
  }
  while (!head.empty()) {
    size_t e = head.find("\r\n");
    std::string_view h = head.substr(0, e);
    head.remove_prefix(e == std::string_view::npos ? head.size() : e + 2);
    size_t colon = h.find(':');
    // The header name must be non-empty and made of token characters up to the colon, so a space
    // before the colon or a line starting with whitespace is refused.
    if (colon == std::string_view::npos || colon == 0 ||
        !std::all_of(h.begin(), h.begin() + static_cast<long>(colon), is_token_char)) {
      answer_and_close(c, 400, "malformed header line");
      return false;
    }
    std::string_view value = h.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    // Names are lowercased for the lookups below, and repeated headers are all kept in arrival
    // order.
    req.headers.emplace_back(lower(h.substr(0, colon)), std::string(value));
  }

  auto connection = req.single_header("connection");
  std::string conn_value = connection ? lower(*connection) : "";
  // Under HTTP/1.1 the connection is kept unless "close" is sent; under HTTP/1.0 only "keep-alive"
  // keeps it. A repeated Connection header counts as absent.
  c.keep_alive = c.keep_alive && (version == "HTTP/1.1" ? conn_value != "close" : conn_value == "keep-alive");

  if (screen_) {
    // The screen sees the parsed request before any body arrives; its refusal is sent and the
    // connection closed.
    if (auto refusal = screen_(req)) {
      std::string out = serialize(*refusal, false);
      [[maybe_unused]] auto n = ::send(c.fd, out.data(), out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      ::shutdown(c.fd, SHUT_WR);
      close_conn(c.fd);
      return false;
    }
  }

  // The body's length: one Content-Length of digits only, within the limit.
  // No other framing is taken, so a body never runs a command unless all of
  // it has arrived.
  if (req.header_count("transfer-encoding") > 0) {
    answer_and_close(c, 400, "a request body needs a Content-Length; Transfer-Encoding is not accepted");
    return false;
  }
  c.body_len = 0;
  size_t lengths = req.header_count("content-length");
  // Two Content-Length headers are refused even when their values are equal.
  if (lengths > 1) {
    answer_and_close(c, 400, "Content-Length is given more than once");
    return false;
  }
  if (lengths == 1) {
    std::string v = *req.single_header("content-length");
    // More than 19 digits is refused before stoull runs, which keeps the value within 64 bits.
    // Example: "99999999999999999999" gets 413, while "12a" or "-1" gets 400.
    if (v.empty() || v.size() > 19 || !std::all_of(v.begin(), v.end(), [](char ch) { return ch >= '0' && ch <= '9'; })) {
      if (!v.empty() && std::all_of(v.begin(), v.end(), [](char ch) { return ch >= '0' && ch <= '9'; })) {
        answer_and_close(c, 413,
                         "the request body is too large: at most " + std::to_string(limits_.max_body_bytes) +
                             " bytes are accepted");
      } else {
        answer_and_close(c, 400, "Content-Length must be a non-negative decimal number");
      }
      return false;
    }
    unsigned long long len = std::stoull(v);
    if (len > limits_.max_body_bytes) {
      answer_and_close(c, 413,
                       "the request body is too large: at most " + std::to_string(limits_.max_body_bytes) +
                           " bytes are accepted");
      return false;
    }
    c.body_len = static_cast<size_t>(len);
  }
  c.req = std::move(req);
  return true;
}

void HttpFront::dispatch(Conn& c) {
  // The body is copied out of buf; bytes past body_len belong to the next request.
  c.req.body.assign(c.buf, 0, c.body_len);
  // Keep only what follows this request (a pipelined next one).
  std::string rest = c.buf.substr(c.body_len);
  wipe(c.buf);
  c.buf = std::move(rest);
  // Busy takes the connection out of polling and deadline checks until a worker returns it.
  c.phase = Conn::Phase::Busy;
  {
    std::lock_guard<std::mutex> l(m_);
    // The record from conns_ is queued, so the worker holds the same object the loop keeps.
    jobs_.push_back(conns_[c.fd]);
  }
  cv_.notify_one();
}

void HttpFront::work(std::shared_ptr<Conn> c) {
  HttpResponse res;
  try {
    // If the handler throws, a plain 500 replaces any partial response it built.
    handle_(c->req, res);
  } catch (const std::exception&) {
    res = HttpResponse{};
    res.set(500, "the request could not be handled", "text/plain; charset=utf-8");
  }
  // The body is zeroed as soon as the handler is done with it.
  wipe(c->req.body);
  std::string out = serialize(res, c->keep_alive);
  // A failed or timed-out write ends the connection even if keep-alive was asked for.
  bool keep = write_all(c->fd, out) && c->keep_alive;
  finish(std::move(c), keep);
}

void HttpFront::finish(std::shared_ptr<Conn> c, bool keep) {
  {
    std::lock_guard<std::mutex> l(m_);
    // A kept connection goes back to the loop to be polled; any other is closed by the loop, since
    // workers never change conns_.
    if (keep)
      returned_.push_back(std::move(c));
    else
      closed_by_workers_.push_back(c->fd);
  }
  // Interrupts poll so the loop picks up the change without waiting for a deadline.
  wake();
}

bool HttpFront::write_all(int fd, const std::string& data) {
  // One deadline covers the whole response, not each send.
  auto deadline = Clock::now() + limits_.write_time;
  size_t off = 0;
  while (off < data.size()) {
    ssize_t n = ::send(fd, data.data() + off, data.size() - off, MSG_NOSIGNAL);
    if (n > 0) {
      off += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return false;
      pollfd p{fd, POLLOUT, 0};
      // The socket is non-blocking, so a full send buffer is waited out with poll for the time
      // left; a timeout or a poll error gives false.
      if (::poll(&p, 1, static_cast<int>(left)) <= 0) return false;
      continue;
    }
    // A send of zero bytes, or any other error, gives false.
    return false;
  }
  return true;
}
