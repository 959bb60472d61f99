/*
 * Imitates part of the Graph API on a loopback HTTP server running on its own thread. handle
 * routes each request: /__fake/ control paths are answered at once. Other requests are counted,
 * optionally recorded and delayed by latency_ms, and tracked and possibly held if they are message
 * posts. They are then answered by the first matching script or by answer, which checks the bearer
 * token and picks a canned reply by the shape of the path. Test threads and handler threads share
 * tokens, numbers, templates, scripts, logs and hold state under one mutex, and held_cv_ links the
 * hold calls to the waiting handlers.
 */
#include "fake_graph_api.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

using nlohmann::json;

namespace {

// Splits on '/' after skipping the leading slash. "/v19.0/123/messages" gives
// ["v19.0","123","messages"], a trailing slash adds an empty part ("/a/" gives ["a",""]), and "/"
// gives [""].
std::vector<std::string> split_path(const std::string& path) {
  std::vector<std::string> parts;
  size_t start = 1;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// The Graph-style error body used for the 401 and 400 answers.
json envelope(int code, const std::string& message) {
  return json{{"error", {{"message", message}, {"type", "OAuthException"}, {"code", code}, {"fbtrace_id", "FakeTrace"}}}};
}

int64_t wall_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Matches POSTs whose path is longer than "/messages" and ends with it, so the bare path
// "/messages" does not count.
bool is_message_post(const httplib::Request& req) {
  return req.method == "POST" && req.path.size() > 9 && req.path.compare(req.path.size() - 9, 9, "/messages") == 0;
}

bool ends_with(const std::string& s, const std::string& suffix) {
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

std::string FakeGraphApi::Recorded::header(const std::string& name) const {
  for (const auto& [k, v] : headers)
    if (strcasecmp(k.c_str(), name.c_str()) == 0) return v;
  return {};
}

FakeGraphApi::FakeGraphApi() {
  // A very high keep-alive cap lets clients reuse connections instead of reopening them.
  server.set_keep_alive_max_count(1'000'000);
  // Headers and body leave in separate writes: without this, Nagle and
  // delayed ACKs add 40 ms to every answer on a kept-alive connection.
  server.set_tcp_nodelay(true);
  server.set_keep_alive_timeout(5);
  server.set_payload_max_length(200 * 1024 * 1024);
  auto h = [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); };
  server.Get(R"(/.*)", h);
  server.Post(R"(/.*)", h);
  server.Delete(R"(/.*)", h);
  // Each socket handed to this callback adds one to connections and gets SO_REUSEADDR.
  server.set_socket_options([this](socket_t sock) {
    ++connections;
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
  });
  port_ = server.bind_to_any_port("127.0.0.1");
  thread_ = std::thread([this] { server.listen_after_bind(); });
  // stop() before the loop runs would be lost and the destructor would hang.
  while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeGraphApi::~FakeGraphApi() {
  // Releases held message posts first, so no handler stays blocked on held_cv_ while the server
  // stops and the thread is joined.
  release_messages();
  server.stop();
  if (thread_.joinable()) thread_.join();
}

void FakeGraphApi::accept_token(const std::string& token) {
  std::lock_guard<std::mutex> l(m_);
  tokens_.insert(token);
}

void FakeGraphApi::set_phone_numbers(const std::string& waba, json entries) {
  std::lock_guard<std::mutex> l(m_);
  numbers_[waba] = std::move(entries);
}

void FakeGraphApi::set_templates(std::vector<json> templates) {
  std::lock_guard<std::mutex> l(m_);
  templates_ = std::move(templates);
}

void FakeGraphApi::script(Script s) {
  std::lock_guard<std::mutex> l(m_);
  scripts_.push_back(std::move(s));
}

void FakeGraphApi::clear_scripts() {
  std::lock_guard<std::mutex> l(m_);
  scripts_.clear();
}

std::vector<FakeGraphApi::Recorded> FakeGraphApi::requests() const {
  std::lock_guard<std::mutex> l(m_);
  return log_;
}

// Read from the atomic without taking the mutex.
std::size_t FakeGraphApi::request_count() const { return count_.load(); }

void FakeGraphApi::clear_requests() {
  std::lock_guard<std::mutex> l(m_);
  log_.clear();
  posts_.clear();
  // Resets the log, the tracked posts and the counter together. seq_ is not reset, so reply ids
  // keep increasing.
  count_ = 0;
}

std::vector<FakeGraphApi::MessagePost> FakeGraphApi::message_posts() const {
  std::lock_guard<std::mutex> l(m_);
  return posts_;
}

std::map<std::string, int> FakeGraphApi::posts_per_destination() const {
  std::lock_guard<std::mutex> l(m_);
  std::map<std::string, int> out;
  // Example: posts to "+1", "+1" and "+2" give {"+1":2,"+2":1}. A body without a string "to" is
  // counted under the empty key.
  for (const auto& p : posts_) ++out[p.to];
  return out;
}

void FakeGraphApi::hold_messages() {
  std::lock_guard<std::mutex> l(m_);
  holding_ = true;
}

void FakeGraphApi::release_messages() {
  {
    std::lock_guard<std::mutex> l(m_);
    holding_ = false;
  }
  held_cv_.notify_all();
}

bool FakeGraphApi::wait_for_held(std::size_t n) {
  std::unique_lock<std::mutex> l(m_);
  // Returns the predicate's value when the 10 s wait ends, so false means fewer than n posts were
  // held in time.
  return held_cv_.wait_for(l, std::chrono::seconds(10), [&] { return held_ >= n; });
}

long FakeGraphApi::begin_message(const httplib::Request& req) {
  // Anything other than a message post returns -1 and is neither tracked nor held.
  if (!is_message_post(req)) return -1;
  long index = -1;
  int hold_ms = 0;
  {
    std::unique_lock<std::mutex> l(m_);
    if (track_messages) {
      // Parsing without exceptions turns a malformed body into a discarded value, which records an
      // empty "to".
      auto body = json::parse(req.body, nullptr, false);
      std::string to = body.is_object() && body.contains("to") && body["to"].is_string() ? body["to"].get<std::string>() : "";
      posts_.push_back({to, wall_ms(), 0});
      // The index lets end_message stamp the same entry later.
      index = static_cast<long>(posts_.size()) - 1;
    }
    if (int max = hold_max_ms.load(); max > 0) {
      // A xorshift step on the shared state, done under the lock. hold_ms falls in 0..max; for
      // example, max 50 takes the value modulo 51.
      rng_ ^= rng_ << 13;
      rng_ ^= rng_ >> 7;
      rng_ ^= rng_ << 17;
      hold_ms = static_cast<int>(rng_ % static_cast<uint64_t>(max + 1));
    }
    if (holding_) {
      // Counting and notifying before the wait lets wait_for_held see this post. The wait releases
      // the mutex until release_messages clears holding_.
      ++held_;
      held_cv_.notify_all();
      held_cv_.wait(l, [&] { return !holding_; });
      --held_;
    }
  }
  // The random hold sleeps outside the lock, so other requests keep flowing.
  if (hold_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(hold_ms));
  return index;
}

void FakeGraphApi::end_message(long index) {
  // -1 marks an untracked request.
  if (index < 0) return;
  std::lock_guard<std::mutex> l(m_);
  posts_[static_cast<size_t>(index)].answered_at = wall_ms();
}

void FakeGraphApi::answer_control(const httplib::Request& req, httplib::Response& res) {
  // Answered without a token check, without counting and without recording.
  if (req.path == "/__fake/message-posts") {
    json posts = json::array();
    for (const auto& p : message_posts())
      posts.push_back(json{{"to", p.to},
                           {"receivedAt", p.received_at},
                           {"answeredAt", p.answered_at ? json(p.answered_at) : json(nullptr)}});
    res.set_content(json{{"posts", posts}}.dump(), "application/json");
    return;
  }
  // Any other control path gets an empty 404.
  res.status = 404;
}

void FakeGraphApi::handle(const httplib::Request& req, httplib::Response& res) {
  // Control paths return before the counter, the log and the latency apply.
  if (req.path.rfind("/__fake/", 0) == 0) return answer_control(req, res);
  ++count_;
  if (record) {
    Recorded r{req.method, req.path, {}, {}, req.headers, req.body};
    auto q = req.target.find('?');
    // Keeps the raw query string after '?', exactly as sent, alongside the decoded params.
    if (q != std::string::npos) r.query = req.target.substr(q + 1);
    for (const auto& [k, v] : req.params) r.params.emplace(k, v);
    for (const auto& [name, f] : req.files) r.files.push_back({name, f.filename, f.content_type, f.content});
    std::lock_guard<std::mutex> l(m_);
    log_.push_back(std::move(r));
  }
  if (int ms = latency_ms.load(); ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  // Tracking and holds come after the latency, so a held post's receivedAt already includes that
  // delay.
  long tracked = begin_message(req);
  if (!answer_script(req, res)) answer(req, res);
  // Runs after either kind of answer, so answeredAt marks when the reply was built, not when the
  // client received it.
  end_message(tracked);
}

bool FakeGraphApi::answer_script(const httplib::Request& req, httplib::Response& res) {
  Script s;
  {
    std::lock_guard<std::mutex> l(m_);
    auto it = std::find_if(scripts_.begin(), scripts_.end(), [&](const Script& x) {
      // Both the method and the path suffix must match; an empty value for either matches
      // anything.
      return (x.method.empty() || x.method == req.method) && (x.path_suffix.empty() || ends_with(req.path, x.path_suffix));
    });
    if (it == scripts_.end()) return false;
    s = *it;
    if (s.once) scripts_.erase(it);
  }
  res.status = s.status;
  if (!s.location.empty()) res.set_header("Location", s.location);
  if (s.drop_after_headers) {
    // Declares a body, sends part of it, then gives up on the connection.
    res.set_content_provider(1000, s.content_type, [](size_t offset, size_t, httplib::DataSink& sink) {
      // Only the 12-byte prefix goes out. Returning false then stops the body far short of the
      // declared 1000 bytes.
      if (offset == 0) sink.write("{\"messages\":", 12);
      return false;
    });
    return true;
  }
  if (s.declared_length >= 0) {
    auto body = std::make_shared<std::string>(s.body);
    // Pads the body with spaces, or truncates it, to declared_length, and declares that length.
    body->resize(static_cast<size_t>(s.declared_length), ' ');
    res.set_content_provider(body->size(), s.content_type,
                             [body](size_t offset, size_t length, httplib::DataSink& sink) {
                               sink.write(body->data() + offset, std::min<size_t>(length, body->size() - offset));
                               return true;
                             });
    return true;
  }
  res.set_content(s.body, s.content_type);
  return true;
}

void FakeGraphApi::answer(const httplib::Request& req, httplib::Response& res) {
  auto reply = [&](int status, const json& j) {
    res.status = status;
    res.set_content(j.dump(), "application/json");
  };
  std::string auth = req.get_header_value("Authorization");
  {
    std::lock_guard<std::mutex> l(m_);
    // The header must start with "Bearer ", and the rest must match an accepted token in full.
    if (auth.rfind("Bearer ", 0) != 0 || !tokens_.count(auth.substr(7)))
      return reply(401, envelope(190, "Invalid OAuth access token."));
  }
  auto parts = split_path(req.path);
  // Numbers every request that passes the token check, GETs included, and supplies the ids below.
  // For example, if the fifth such request posts a message, it is answered with "wamid.5".
  int n = ++seq_;
  if (parts.size() == 3 && parts[2] == "phone_numbers" && req.method == "GET") {
    std::lock_guard<std::mutex> l(m_);
    auto it = numbers_.find(parts[1]);
    json all = it == numbers_.end() ? json::array() : it->second;
    // Without a limit, 25 entries are returned. For example, 30 numbers give the first 25 plus a
    // paging cursor whose "after" is the fixed "more".
    size_t limit = req.has_param("limit") ? std::stoul(req.get_param_value("limit")) : 25;
    json data = json::array();
    for (size_t i = 0; i < all.size() && i < limit; ++i) data.push_back(all[i]);
    json page{{"data", data}};
    if (all.size() > limit) page["paging"] = {{"cursors", {{"after", "more"}}}};
    return reply(200, page);
  }
  if (parts.size() == 3 && parts[2] == "messages" && req.method == "POST") {
    auto body = json::parse(req.body, nullptr, false);
    // The destination is echoed as both input and wa_id; a missing or non-string "to" echoes "".
    std::string to = body.is_object() && body.contains("to") && body["to"].is_string() ? body["to"].get<std::string>() : "";
    return reply(200, json{{"messaging_product", "whatsapp"},
                           {"contacts", {{{"input", to}, {"wa_id", to}}}},
                           {"messages", {{{"id", "wamid." + std::to_string(n)}}}}});
  }
  if (parts.size() == 3 && parts[2] == "media" && req.method == "POST")
    return reply(200, json{{"id", "media." + std::to_string(n)}});
  if (parts.size() == 3 && parts[2] == "uploads" && req.method == "POST")
    return reply(200, json{{"id", "upload:session." + std::to_string(n)}});
  // A path such as "/v19.0/upload:session.3" is the second step of an upload started at /uploads.
  if (parts.size() == 2 && parts[1].rfind("upload:", 0) == 0 && req.method == "POST")
    return reply(200, json{{"h", "handle." + std::to_string(n)}});
  if (parts.size() == 3 && parts[2] == "message_templates") {
    if (req.method == "DELETE") return reply(200, json{{"success", true}});
    if (req.method == "POST") {
      auto body = json::parse(req.body, nullptr, false);
      std::string category = body.is_object() && body.contains("category") ? body["category"].get<std::string>() : "";
      // Example: when n is 4, the id is "1000004".
      return reply(200, json{{"id", std::to_string(1'000'000 + n)}, {"status", "PENDING"}, {"category", category}});
    }
    std::lock_guard<std::mutex> l(m_);
    size_t start = 0;
    if (req.has_param("after")) {
      std::string after = req.get_param_value("after");
      // A cursor that is not "c" followed by a number restarts from the first template.
      if (after.rfind("c", 0) == 0) start = std::stoul(after.substr(1));
    }
    // Example with a page size of 100 and 250 templates: the pages hold 0–99 with after "c100",
    // then 100–199 with "c200", then 200–249 with no paging.
    size_t end = std::min(templates_.size(), start + template_page_size.load());
    json data = json::array();
    for (size_t i = start; i < end; ++i) data.push_back(templates_[i]);
    json page{{"data", data}};
    if (end < templates_.size()) page["paging"] = {{"cursors", {{"before", "b"}, {"after", "c" + std::to_string(end)}}}};
    return reply(200, page);
  }
  // Any other two-part POST, such as a template edit, succeeds.
  if (parts.size() == 2 && req.method == "POST") return reply(200, json{{"success", true}});
  // Every other request gets a 400 Graph error.
  reply(400, envelope(100, "Unsupported request"));
}

DroppingListener::DroppingListener() {
  fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system choose a free port, which getsockname then reads back.
  addr.sin_port = 0;
  ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
  socklen_t len = sizeof(addr);
  ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  ::listen(fd_, 16);
  thread_ = std::thread([this] {
    while (!stop_) {
      // Each accepted connection is closed before any byte is read or written; a failing accept
      // ends the loop.
      int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) break;
      ::close(c);
    }
  });
}

DroppingListener::~DroppingListener() {
  // Shutting the socket down makes the blocked accept fail, so the thread leaves its loop and can
  // be joined.
  stop_ = true;
  ::shutdown(fd_, SHUT_RDWR);
  ::close(fd_);
  if (thread_.joinable()) thread_.join();
}

json graph_template(const std::string& id, const std::string& name, const std::string& language,
                    const std::string& status, const std::string& category) {
  // The record carries a single BODY component with one placeholder.
  return json{{"id", id},
              {"name", name},
              {"language", language},
              {"status", status},
              {"category", category},
              {"components", json::array({json{{"type", "BODY"}, {"text", "Hello {{1}}"}}})}};
}
