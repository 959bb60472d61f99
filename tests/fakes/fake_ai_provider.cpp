/*
 * Runs an HTTP server on a loopback port, in its own thread, that imitates the endpoints of three
 * AI providers. Each request is logged and then matched against the scripts. An unscripted request
 * is checked for the accepted key and answered with that provider's envelope around the current
 * draft text. The key, draft text, scripts and log sit under one mutex shared by test threads and
 * server threads, and stopping_ with stop_cv_ lets the destructor cut any stall short.
 */
#include "fake_ai_provider.h"

#include <chrono>

using nlohmann::json;

namespace {
// True when s ends with suffix; an empty suffix always matches.
bool ends_with(const std::string& s, const std::string& suffix) {
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}
}  // namespace

// Compares names case-insensitively and returns the first match, or an empty string when the
// header is absent.
std::string FakeAiProvider::Recorded::header(const std::string& name) const {
  for (const auto& [k, v] : headers)
    if (strcasecmp(k.c_str(), name.c_str()) == 0) return v;
  return {};
}

json FakeAiProvider::sample_draft() {
  return json{{"name", "spring_offer"},
              {"body", "Hi {{first_name}}, our spring offer is here. Reply to learn more."},
              {"header_type", "text"},
              {"header_text", "Spring offer"},
              {"footer", "Acme Store"},
              {"buttons", json::array({json{{"type", "quick_reply"}, {"text", "Tell me more"}, {"value", "more"},
                                            {"url", ""}}})}};
}

// The draft text starts as the serialized sample_draft.
FakeAiProvider::FakeAiProvider() : draft_text_(sample_draft().dump()) {
  server_.set_tcp_nodelay(true);
  server_.set_payload_max_length(16 * 1024 * 1024);
  auto h = [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); };
  server_.Get(R"(/.*)", h);
  server_.Post(R"(/.*)", h);
  // Picks a free loopback port, which base() and port() report.
  port_ = server_.bind_to_any_port("127.0.0.1");
  // The wait that follows lasts until the listen loop runs, so a stop from the destructor cannot
  // be lost.
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeAiProvider::~FakeAiProvider() {
  {
    std::lock_guard<std::mutex> l(m_);
    // Set under the lock so that the predicate in stall sees it.
    stopping_ = true;
  }
  // Wakes every stalled handler before stopping the server, so join does not wait out their
  // timers.
  stop_cv_.notify_all();
  server_.stop();
  if (thread_.joinable()) thread_.join();
}

void FakeAiProvider::accept_key(const std::string& key) {
  std::lock_guard<std::mutex> l(m_);
  key_ = key;
}

void FakeAiProvider::set_draft_text(const std::string& text) {
  std::lock_guard<std::mutex> l(m_);
  draft_text_ = text;
}

void FakeAiProvider::script(Script s) {
  std::lock_guard<std::mutex> l(m_);
  scripts_.push_back(std::move(s));
}

void FakeAiProvider::clear_scripts() {
  std::lock_guard<std::mutex> l(m_);
  scripts_.clear();
}

std::vector<FakeAiProvider::Recorded> FakeAiProvider::requests() const {
  std::lock_guard<std::mutex> l(m_);
  return log_;
}

void FakeAiProvider::stall(int ms) {
  std::unique_lock<std::mutex> l(m_);
  // Releases the mutex while waiting and returns early once stopping_ is set; otherwise it returns
  // after ms.
  stop_cv_.wait_for(l, std::chrono::milliseconds(ms), [this] { return stopping_; });
}

bool FakeAiProvider::answer_script(const httplib::Request& req, httplib::Response& res) {
  Script s;
  {
    std::lock_guard<std::mutex> l(m_);
    // Scripts are tried in insertion order; an empty path_suffix matches any path.
    auto it = std::find_if(scripts_.begin(), scripts_.end(),
                           [&](const Script& x) { return x.path_suffix.empty() || ends_with(req.path, x.path_suffix); });
    if (it == scripts_.end()) return false;
    // Copied out so that the stall and the reply run without holding the mutex.
    s = *it;
    if (s.once) scripts_.erase(it);
  }
  if (s.stall_before_ms > 0) stall(s.stall_before_ms);
  res.status = s.status;
  if (!s.location.empty()) res.set_header("Location", s.location);
  if (s.stall_body_ms > 0) {
    int ms = s.stall_body_ms;
    // Declares 1000 bytes but sends only the 15-byte prefix, then stalls. Returning false then
    // ends the body short of its declared length.
    res.set_content_provider(1000, "application/json", [this, ms](size_t offset, size_t, httplib::DataSink& sink) {
      if (offset == 0) sink.write("{\"output_text\":", 15);
      stall(ms);
      return false;
    });
    return true;
  }
  if (s.declared_length >= 0) {
    auto body = std::make_shared<std::string>(s.body);
    // Pads with spaces, or truncates, to exactly declared_length. Example: body "{}" with a length
    // of 10 declares and sends "{}" followed by eight spaces.
    body->resize(static_cast<size_t>(s.declared_length), ' ');
    res.set_content_provider(body->size(), "application/json",
                             [body](size_t offset, size_t length, httplib::DataSink& sink) {
                               // Writes no more than the bytes left after offset.
                               sink.write(body->data() + offset, std::min<size_t>(length, body->size() - offset));
                               return true;
                             });
    return true;
  }
  res.set_content(s.body, "application/json");
  return true;
}

void FakeAiProvider::handle(const httplib::Request& req, httplib::Response& res) {
  {
    std::lock_guard<std::mutex> l(m_);
    // Logged before any script runs, so scripted and rejected requests also appear in requests().
    log_.push_back(Recorded{req.path, req.headers, req.body});
  }
  if (answer_script(req, res)) return;
  auto reply = [&](int status, const json& j) {
    res.status = status;
    res.set_content(j.dump(), "application/json");
  };
  // Copied under the lock, so a concurrent accept_key or set_draft_text cannot change them partway
  // through a request.
  std::string key, text;
  {
    std::lock_guard<std::mutex> l(m_);
    key = key_;
    text = draft_text_;
  }
  auto unauthorized = [&] { reply(401, json{{"error", {{"message", "Incorrect API key provided."}}}}); };
  // The method is checked only after scripts, so a script can still answer a GET.
  if (req.method != "POST") return reply(405, json{{"error", "method"}});
  if (req.path == "/v1/responses") {
    if (req.get_header_value("Authorization") != "Bearer " + key) return unauthorized();
    return reply(200, json{{"id", "resp_1"},
                           {"object", "response"},
                           {"output", json::array({json{{"type", "message"},
                                                        {"role", "assistant"},
                                                        {"content", json::array({json{{"type", "output_text"},
                                                                                      {"text", text}}})}}})}});
  }
  if (req.path == "/v1/messages") {
    // This endpoint also requires a non-empty anthropic-version header besides the key.
    if (req.get_header_value("x-api-key") != key || req.get_header_value("anthropic-version").empty())
      return unauthorized();
    return reply(200, json{{"id", "msg_1"},
                           {"type", "message"},
                           {"role", "assistant"},
                           {"content", json::array({json{{"type", "text"}, {"text", text}}})}});
  }
  if (req.path == "/v1beta/interactions") {
    if (req.get_header_value("x-goog-api-key") != key) return unauthorized();
    return reply(200, json{{"id", "interaction_1"},
                           {"steps", json::array({json{{"type", "model_output"},
                                                       {"content", json::array({json{{"type", "text"}, {"text", text}}})}}})}});
  }
  reply(404, json{{"error", "not found"}});
}
