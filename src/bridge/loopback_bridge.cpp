#include "bridge/loopback_bridge.h"

#include <httplib.h>
#include <sodium.h>

#include "commands/registry.h"
#include "domain/shell/shell_permissions.h"
#include "domain/shell/url_allowlist.h"
#include "common/strict_json.h"
#include "infrastructure/assets/asset_table.h"

namespace {

const char* kBridgeScript = R"JS((function () {
  if (window.__PARLIVO_BRIDGE__) return;
  async function invoke(command, args) {
    const res = await fetch('/invoke/' + encodeURIComponent(command), {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      credentials: 'same-origin',
      body: JSON.stringify(args === undefined ? {} : args),
    });
    const text = await res.text();
    if (res.status === 200) return text === '' ? null : JSON.parse(text);
    if (res.status === 422) {
      let dto;
      try { dto = JSON.parse(text); } catch (e) { throw text; }
      throw dto;
    }
    throw text;
  }
  Object.defineProperty(window, '__PARLIVO_BRIDGE__', {
    value: Object.freeze({ invoke: invoke }),
    writable: false,
    configurable: false,
  });
})();
)JS";

const char* kCsp =
    "default-src 'self'; img-src 'self' asset: data:; media-src 'self' asset: data: blob:; "
    "style-src 'self' 'unsafe-inline'; font-src 'self' data:; connect-src 'self'";

std::string random_token() {
  unsigned char b[32];
  randombytes_buf(b, sizeof b);
  static const char* hex = "0123456789abcdef";
  std::string s;
  for (unsigned char c : b) {
    s.push_back(hex[c >> 4]);
    s.push_back(hex[c & 0xf]);
  }
  return s;
}

bool same_secret(const std::string& a, const std::string& b) {
  return a.size() == b.size() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string cookie_token(const httplib::Request& req) {
  std::string cookies = req.get_header_value("Cookie");
  const std::string name = "parlivo_token=";
  size_t pos = 0;
  while (pos < cookies.size()) {
    size_t end = cookies.find(';', pos);
    if (end == std::string::npos) end = cookies.size();
    std::string part = cookies.substr(pos, end - pos);
    size_t start = part.find_first_not_of(' ');
    if (start != std::string::npos) part = part.substr(start);
    if (part.rfind(name, 0) == 0) return part.substr(name.size());
    pos = end + 1;
  }
  return {};
}

void forbid(httplib::Response& res) {
  res.status = 403;
  res.set_content("forbidden", "text/plain");
}

}  // namespace

LoopbackBridge::LoopbackBridge(AppState& state, QueueWorkerControl* worker)
    : state_(state), worker_(worker), server_(std::make_unique<httplib::Server>()), token_(random_token()) {
  // The library sends a reply's status and headers, then its body, in two
  // writes; with Nagle's algorithm on, the body of every reply on a kept-alive
  // connection waits for the client's delayed acknowledgement (about 40 ms).
  // Accepted sockets inherit the option from the listening socket.
  server_->set_tcp_nodelay(true);
  auto authorised = [this](const httplib::Request& req, bool allow_query) {
    std::string auth = req.get_header_value("Authorization");
    if (auth.rfind("Bearer ", 0) == 0 && same_secret(auth.substr(7), token_)) return true;
    std::string c = cookie_token(req);
    if (!c.empty() && same_secret(c, token_)) return true;
    if (allow_query && req.has_param("token") && same_secret(req.get_param_value("token"), token_)) return true;
    return false;
  };

  // Every request is checked before its body is read: Host, Origin and token.
  server_->set_pre_routing_handler([this, authorised](const httplib::Request& req, httplib::Response& res) {
    bool is_root = req.method == "GET" && (req.path == "/" || req.path == "/index.html");
    if (!host_allowed(req.get_header_value("Host")) ||
        (req.has_header("Origin") && !origin_allowed(req.get_header_value("Origin"))) || !authorised(req, is_root)) {
      forbid(res);
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });

  server_->Get("/__parlivo/bridge.js", [authorised](const httplib::Request& req, httplib::Response& res) {
    if (!authorised(req, false)) return forbid(res);
    res.set_header("Cache-Control", "no-store");
    res.set_content(kBridgeScript, "text/javascript; charset=utf-8");
  });

  server_->Get(R"(/.*)", [this, authorised](const httplib::Request& req, httplib::Response& res) {
    bool is_root = req.path == "/" || req.path == "/index.html";
    if (!authorised(req, is_root)) return forbid(res);
    const EmbeddedAsset* asset = find_asset(req.path);
    if (!asset) {
      res.status = 404;
      res.set_content("not found", "text/plain");
      return;
    }
    auto body = asset_contents(*asset);
    if (!body) {
      res.status = 500;
      res.set_content("damaged asset", "text/plain");
      return;
    }
    if (is_root) {
      // The bridge script runs before any page script.
      std::string tag = "<script src=\"/__parlivo/bridge.js\"></script>";
      size_t head = body->find("<head>");
      if (head != std::string::npos)
        body->insert(head + 6, tag);
      else
        body->insert(0, tag);
      res.set_header("Set-Cookie", "parlivo_token=" + token_ + "; HttpOnly; SameSite=Strict; Path=/");
      res.set_header("Cache-Control", "no-store");
    }
    res.set_header("Content-Security-Policy", kCsp);
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_content(*body, asset->mime);
  });

  // Read through a content reader so that a POST without a body (no
  // Content-Length) still reaches the command as an empty argument object.
  server_->Post(R"(/invoke/(.+))", [this, authorised](const httplib::Request& req, httplib::Response& res,
                                                      const httplib::ContentReader& reader) {
    if (!authorised(req, false)) return forbid(res);
    std::string body;
    if (req.has_header("Content-Length") || req.has_header("Transfer-Encoding")) {
      reader([&](const char* data, size_t len) {
        body.append(data, len);
        return body.size() <= 64 * 1024 * 1024;
      });
    }
    Invoke inv;
    inv.command = req.matches[1];
    std::string err;
    if (body.empty()) {
      inv.args = ojson::object();
    } else if (auto parsed = parse_args(body, &err); parsed && parsed->value.is_object()) {
      inv.args = std::move(parsed->value);
      inv.duplicates = std::move(parsed->duplicates);
    } else {
      inv.bytes_payload = true;
    }
    CommandContext ctx{state_, ShellServices{&dialogs_, &window_}, worker_};
    CommandOutcome out = inv.command.rfind("plugin:", 0) == 0 ? shell_operation(inv) : invoke_command(ctx, inv);
    switch (out.kind) {
      case CommandOutcome::Kind::Ok:
        res.status = 200;
        res.set_content(out.value.dump(), "application/json");
        break;
      case CommandOutcome::Kind::ServiceError:
        res.status = 422;
        res.set_content(out.value.dump(), "application/json");
        break;
      case CommandOutcome::Kind::PlainError:
        res.status = 400;
        res.set_content(out.text, "text/plain; charset=utf-8");
        break;
    }
  });

  server_->Post("/test/dialog-answers", [this, authorised](const httplib::Request& req, httplib::Response& res) {
    if (!authorised(req, false)) return forbid(res);
    std::string err;
    auto parsed = parse_strict(req.body, &err);
    if (!parsed || !parsed->is_array()) {
      res.status = 400;
      res.set_content("expected a JSON array of paths or null", "text/plain");
      return;
    }
    for (const auto& v : *parsed) {
      if (v.is_null())
        dialogs_.push(std::nullopt);
      else if (v.is_string())
        dialogs_.push(std::filesystem::path(v.get<std::string>()));
      else {
        res.status = 400;
        res.set_content("expected a JSON array of paths or null", "text/plain");
        return;
      }
    }
    res.status = 200;
    res.set_content("null", "application/json");
  });
}

LoopbackBridge::~LoopbackBridge() = default;

// The shell's own operations, as far as a headless bridge has them: the URL
// opener (allow-listed addresses are recorded, not opened) and nothing else.
CommandOutcome LoopbackBridge::shell_operation(const Invoke& inv) {
  if (!shell_operation_granted(inv.command)) return CommandOutcome::plain(inv.command + " not allowed");
  if (inv.command == "plugin:opener|open_url") {
    auto url = inv.args.find("url");
    if (url == inv.args.end() || !url->is_string())
      return CommandOutcome::plain("invalid args `url` for command `open_url`");
    if (!opener_url_allowed(url->get<std::string>()))
      return CommandOutcome::plain("Not allowed to open url " + url->get<std::string>());
    window_.open_url(url->get<std::string>());
    return CommandOutcome::ok(nullptr);
  }
  return CommandOutcome::plain(inv.command + " is not available here");
}

int LoopbackBridge::bind(int port) {
  if (port <= 0)
    port_ = server_->bind_to_any_port("127.0.0.1");
  else
    port_ = server_->bind_to_port("127.0.0.1", port) ? port : -1;
  return port_;
}

void LoopbackBridge::serve() { server_->listen_after_bind(); }
void LoopbackBridge::stop() { server_->stop(); }

std::string LoopbackBridge::address() const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/?token=" + token_;
}

bool LoopbackBridge::host_allowed(const std::string& host) const {
  std::string p = std::to_string(port_);
  return host == "127.0.0.1:" + p || host == "localhost:" + p;
}

bool LoopbackBridge::origin_allowed(const std::string& origin) const {
  std::string p = std::to_string(port_);
  return origin == "http://127.0.0.1:" + p || origin == "http://localhost:" + p;
}
