/*
 * Serves the embedded page and its commands through an HttpFront on loopback. Every request head
 * passes screen, which checks Host, Origin and the random token made once per bridge; handle then
 * routes the complete request to the script, asset, dialog, late-save, test or command routes. The
 * root page sets the token as a cookie and gets the bridge script injected into its head; that
 * script posts commands to /invoke/ and polls the dialog and late-save routes. Commands run on the
 * executor's threads when one is given, and files they saved come back as response headers or,
 * once written later, through late_saves_.
 */
#include "bridge/loopback_bridge.h"

#include <sodium.h>

#include <cstdlib>
#include <future>

#include "app/command_executor.h"
#include "bridge/browser_dialogs.h"
#include "commands/command_names.h"
#include "commands/registry.h"
#include "common/json_text.h"
#include "domain/shell/shell_permissions.h"
#include "domain/shell/url_allowlist.h"
#include "common/strict_json.h"
#include "infrastructure/assets/asset_table.h"

namespace {

// The page's side of the bridge. With browser dialogs (the first line sets
// `browserDialogs`), a call that is still running asks the bridge whether it
// waits for a file, offers the browser's file chooser for it, and a call that
// saved a file says where the file landed.
const char* kBridgeScript = R"JS(
  if (window.__PARLIVO_BRIDGE__) return;
  const shown = new Set();
  function notice(text) {
    const box = document.createElement('div');
    box.setAttribute('role', 'status');
    box.setAttribute('data-parlivo-bridge', 'saved');
    box.textContent = text;
    box.style.cssText = 'position:fixed;right:16px;bottom:16px;z-index:2147483647;max-width:420px;padding:10px 14px;' +
      'border-radius:8px;background:#1f2937;color:#fff;font:14px/1.4 system-ui,sans-serif;box-shadow:0 4px 16px #0004;' +
      'overflow-wrap:anywhere';
    document.body.appendChild(box);
    setTimeout(function () { box.remove(); }, 10000);
  }
  // The chooser speaks the page's language and follows its theme: the page sets both on <html>.
  const chooserTexts = {
    'en': { choose: 'Choose a file', cancel: 'Cancel', saved: 'Saved to {path}', filters: {} },
    'zh-CN': { choose: '选择文件', cancel: '取消', saved: '已保存到 {path}', filters: {
      'Contact data': '联系人数据', 'Contact template': '联系人模板', 'Data export': '数据导出',
      'Parlivo backup': 'Parlivo 备份', 'Redacted audit export': '脱敏审计导出', 'Supported attachment': '支持的附件' } },
    'ms-MY': { choose: 'Pilih fail', cancel: 'Batal', saved: 'Disimpan di {path}', filters: {
      'Contact data': 'Data kenalan', 'Contact template': 'Templat kenalan', 'Data export': 'Eksport data',
      'Parlivo backup': 'Sandaran Parlivo', 'Redacted audit export': 'Eksport audit tersunting',
      'Supported attachment': 'Lampiran yang disokong' } },
  };
  // Where a saved file landed, said in the page's language.
  function savedNotice(encodedPath) {
    const texts = chooserTexts[document.documentElement.lang] || chooserTexts.en;
    notice(texts.saved.replace('{path}', decodeURIComponent(encodedPath)));
  }
  function chooserLook() {
    const root = document.documentElement;
    const texts = chooserTexts[root.lang] || chooserTexts.en;
    const dark = root.dataset.theme === 'dark';
    return {
      texts: texts,
      scheme: dark ? 'dark' : 'light',
      panel: dark ? 'background:#1c292e;color:#edf5f1;border:1px solid #2b3b40;' : 'background:#fff;color:#142026;border:1px solid #e0e5e7;',
      button: dark ? 'background:#162125;color:#edf5f1;border:1px solid #3a4d53;' : 'background:#fff;color:#142026;border:1px solid #ccd4d7;',
    };
  }
  function askForFile(request) {
    return new Promise(function (resolve) {
      const look = chooserLook();
      const veil = document.createElement('div');
      veil.setAttribute('role', 'dialog');
      veil.setAttribute('aria-modal', 'true');
      veil.setAttribute('data-parlivo-bridge', 'open');
      veil.style.cssText = 'position:fixed;inset:0;z-index:2147483647;display:flex;align-items:center;' +
        'justify-content:center;background:#0009;font:14px/1.4 system-ui,sans-serif';
      const panel = document.createElement('div');
      panel.style.cssText = look.panel + 'padding:20px;border-radius:10px;min-width:320px;' +
        'display:flex;flex-direction:column;gap:12px;color-scheme:' + look.scheme;
      const title = document.createElement('strong');
      const filter = request.filterName ? (look.texts.filters[request.filterName] || request.filterName) : '';
      title.textContent = look.texts.choose + (filter ? ': ' + filter : '');
      veil.setAttribute('aria-label', title.textContent);
      const input = document.createElement('input');
      input.type = 'file';
      if (request.extensions && request.extensions.length)
        input.accept = request.extensions.map(function (e) { return '.' + e; }).join(',');
      const cancel = document.createElement('button');
      cancel.type = 'button';
      cancel.textContent = look.texts.cancel;
      cancel.style.cssText = look.button + 'align-self:flex-end;padding:7px 13px;border-radius:7px;font:inherit;cursor:pointer';
      panel.append(title, input, cancel);
      veil.appendChild(panel);
      document.body.appendChild(veil);
      let finished = false;
      function done() { document.removeEventListener('keydown', onKey, true); veil.remove(); resolve(); }
      function dismiss() {
        if (finished) return;
        finished = true;
        fetch('/__parlivo/dialog/' + request.id + '/cancel', { method: 'POST', credentials: 'same-origin' })
          .finally(done);
      }
      cancel.addEventListener('click', dismiss);
      // Escape cancels, as it does in a native file dialog, wherever the focus is,
      // and goes no further: a dialog of the page under the chooser stays open.
      function onKey(event) {
        if (event.key !== 'Escape') return;
        event.preventDefault();
        event.stopPropagation();
        dismiss();
      }
      document.addEventListener('keydown', onKey, true);
      input.focus();
      input.addEventListener('change', function () {
        const file = input.files && input.files[0];
        if (!file || finished) return;
        finished = true;
        fetch('/__parlivo/dialog/' + request.id + '/file', {
          method: 'POST', credentials: 'same-origin', body: file,
          headers: { 'X-File-Name': encodeURIComponent(file.name) },
        }).finally(done);
      });
    });
  }
  async function watchDialogs(running) {
    while (running()) {
      await new Promise(function (r) { setTimeout(r, 250); });
      if (!running()) return;
      try {
        const res = await fetch('/__parlivo/dialog', { credentials: 'same-origin' });
        const request = res.status === 200 ? await res.json() : null;
        if (request && !shown.has(request.id)) {
          shown.add(request.id);
          await askForFile(request);
        }
      } catch (e) { return; }
    }
  }
  // A save whose file a queued job writes later: the bridge is asked until the
  // file is there (then it says where it landed) or it is no longer expected.
  let watchingSaves = false;
  async function watchLateSaves() {
    if (watchingSaves) return;
    watchingSaves = true;
    let wait = 250;
    try {
      for (;;) {
        await new Promise(function (r) { setTimeout(r, wait); });
        wait = Math.min(wait * 2, 4000);
        const res = await fetch('/__parlivo/saved', { credentials: 'same-origin' });
        if (res.status !== 200) return;
        const answer = await res.json();
        answer.landed.forEach(savedNotice);
        if (answer.landed.length) wait = 250;
        if (!answer.waiting) return;
      }
    } catch (e) {
      return;
    } finally {
      watchingSaves = false;
    }
  }
  async function invoke(command, args) {
    let running = true;
    const call = fetch('/invoke/' + encodeURIComponent(command), {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      credentials: 'same-origin',
      body: JSON.stringify(args === undefined ? {} : args),
    });
    if (browserDialogs) watchDialogs(function () { return running; });
    let res;
    try { res = await call; } finally { running = false; }
    const saved = res.headers.get('X-Parlivo-Saved-To');
    if (saved) savedNotice(saved);
    if (res.headers.get('X-Parlivo-Save-Pending')) watchLateSaves();
    const text = await res.text();
    if (res.status === 200) return text === '' ? null : JSON.parse(text);
    if (res.status === 422) {
      let dto;
      try { dto = JSON.parse(text); } catch (e) { throw text; }
      throw dto;
    }
    throw text;
  }
  // A reloaded page still hears about files its earlier calls are waiting for.
  if (browserDialogs) watchLateSaves();
  Object.defineProperty(window, '__PARLIVO_BRIDGE__', {
    value: Object.freeze({ invoke: invoke }),
    writable: false,
    configurable: false,
  });
)JS";

// Sent with every asset: scripts come only from this origin, so the bridge script is loaded by a
// src tag rather than inline, and fetches may go back only to this server.
const char* kCsp =
    "default-src 'self'; img-src 'self' asset: data:; media-src 'self' asset: data: blob:; "
    "style-src 'self' 'unsafe-inline'; font-src 'self' data:; connect-src 'self'";

// 32 bytes from libsodium's generator, written as 64 lowercase hex characters, high nibble first,
// so the byte 0xA7 becomes "a7".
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

// Unequal lengths fail at once; equal ones go to sodium_memcmp, whose running time does not depend
// on which bytes differ.
bool same_secret(const std::string& a, const std::string& b) {
  return a.size() == b.size() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

// A repeated Cookie header counts as none. The header is split at ';' and each part loses only its
// leading spaces; the first part starting with the token cookie's name gives the rest, so "a=1;
// parlivo_token=ab12" yields "ab12", and no match yields an empty string.
std::string cookie_token(const HttpRequest& req) {
  auto cookies = req.single_header("cookie");
  if (!cookies) return {};
  const std::string name = "parlivo_token=";
  size_t pos = 0;
  while (pos < cookies->size()) {
    size_t end = cookies->find(';', pos);
    if (end == std::string::npos) end = cookies->size();
    std::string part = cookies->substr(pos, end - pos);
    size_t start = part.find_first_not_of(' ');
    if (start != std::string::npos) part = part.substr(start);
    if (part.rfind(name, 0) == 0) return part.substr(name.size());
    pos = end + 1;
  }
  return {};
}

// Keeps letters, digits, -, _, ., ~ and / and writes every other byte as %XX in upper-case hex,
// one escape per byte, so "/tmp/a b" becomes "/tmp/a%20b"; the page decodes it with
// decodeURIComponent.
std::string percent_encode(const std::string& s) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
        c == '.' || c == '~' || c == '/') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 0xf]);
    }
  }
  return out;
}

const char* kBodyNotJson = "the request body is not valid JSON";

void forbid(HttpResponse& res) { res.set(403, "forbidden", "text/plain"); }

// True when the Accept-Encoding header names br without q=0.
bool accepts_brotli(const HttpRequest& req) {
  // Every Accept-Encoding header is scanned, item by item between commas; the first acceptable
  // item ends the search.
  for (const auto& [name, value] : req.headers) {
    if (name != "accept-encoding") continue;
    size_t pos = 0;
    // The <= bound also visits an empty header or a trailing empty item, whose empty coding
    // matches nothing; pos then passes the end and the loop stops.
    while (pos <= value.size()) {
      size_t end = value.find(',', pos);
      if (end == std::string::npos) end = value.size();
      std::string item = value.substr(pos, end - pos);
      pos = end + 1;
      // Parameters after ';' are cut off and blanks trimmed, so " br ;q=1" gives the coding "br";
      // "*" is treated like "br".
      std::string coding = item.substr(0, item.find(';'));
      coding.erase(0, coding.find_first_not_of(" \t"));
      coding.erase(coding.find_last_not_of(" \t") + 1);
      if (coding != "br" && coding != "*") continue;
      // The q search covers the whole item: "br;q=0" and "br;q=0.0" are skipped, "br;q=0.5"
      // accepts, and an item without q accepts.
      size_t q = item.find("q=");
      if (q != std::string::npos && std::strtod(item.c_str() + q + 2, nullptr) <= 0) continue;
      return true;
    }
  }
  return false;
}

// A dialog answer's path from its hex bytes (a name that is not UTF-8).
std::optional<std::string> bytes_from_hex(const std::string& hex) {
  // Two hex digits per byte, in either case: "2F61" gives "/a"; empty input, an odd length or any
  // other character gives nullopt.
  if (hex.empty() || hex.size() % 2 != 0) return std::nullopt;
  std::string out;
  for (size_t i = 0; i < hex.size(); i += 2) {
    int v = 0;
    for (size_t k = i; k < i + 2; ++k) {
      char c = hex[k];
      int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
      if (d < 0) return std::nullopt;
      v = v * 16 + d;
    }
    out.push_back(static_cast<char>(v));
  }
  // An embedded NUL byte refuses the whole answer, since a path cannot carry one to the file
  // system.
  if (out.find('\0') != std::string::npos) return std::nullopt;
  return out;
}

}  // namespace

// The token is made once here and stays the same for the bridge's lifetime.
LoopbackBridge::LoopbackBridge(AppState& state, QueueWorkerControl* worker, CommandExecutor* commands,
                               HttpLimits limits,
                               std::optional<BridgeDialogs::Paths> browser_dialogs)
    : state_(state),
      worker_(worker),
      commands_(commands),
      dialogs_(std::move(browser_dialogs)),
      token_(random_token()) {
  // The front calls back into screen and handle through these lambdas, which capture this.
  front_ = std::make_unique<HttpFront>(
      limits, [this](const HttpRequest& req) { return screen(req); },
      [this](const HttpRequest& req, HttpResponse& res) { handle(req, res); });
}

LoopbackBridge::~LoopbackBridge() = default;

// Tries a Bearer header, then the cookie, then, only when allow_query is set, the token query
// parameter; each candidate goes through same_secret and the first match wins.
bool LoopbackBridge::authorised(const HttpRequest& req, bool allow_query) const {
  // substr(7) drops the 7 characters of "Bearer "; a repeated Authorization header counts as
  // absent.
  if (auto auth = req.single_header("authorization"); auth && auth->rfind("Bearer ", 0) == 0 &&
                                                      same_secret(auth->substr(7), token_))
    return true;
  std::string c = cookie_token(req);
  // An absent cookie gives an empty string, which is skipped rather than compared.
  if (!c.empty() && same_secret(c, token_)) return true;
  if (allow_query) {
    if (auto t = req.query_param("token"); t && same_secret(*t, token_)) return true;
  }
  return false;
}

// Runs on the complete head, before any body is read: Host, Origin and token.
// Exactly one Host; an Origin, when sent, once and the server's own.
std::optional<HttpResponse> LoopbackBridge::screen(const HttpRequest& req) const {
  // Only a GET of the root may carry the token in its query; this is how the address() link
  // reaches the page before any cookie exists.
  bool is_root = req.method == "GET" && (req.path == "/" || req.path == "/index.html");
  auto host = req.single_header("host");
  bool origin_ok = true;
  // A request without Origin passes this check; two or more Origin headers fail even if each names
  // this server.
  size_t origins = req.header_count("origin");
  if (origins > 0) {
    auto origin = req.single_header("origin");
    origin_ok = origins == 1 && origin && origin_allowed(*origin);
  }
  // Every failure gets the same 403 text, so the answer does not tell which check failed.
  if (!host || !host_allowed(*host) || !origin_ok || !authorised(req, is_root)) {
    HttpResponse res;
    forbid(res);
    return res;
  }
  return std::nullopt;
}

void LoopbackBridge::handle(const HttpRequest& req, HttpResponse& res) {
  // Routes in order: command calls, test dialog answers, the bridge script, the dialog routes (any
  // method), the late-save poll, then any other GET as an asset; everything else is 405.
  if (req.method == "POST" && req.path.rfind("/invoke/", 0) == 0) return invoke(req, res);
  if (req.method == "POST" && req.path == "/test/dialog-answers") return queue_dialog_answers(req, res);
  if (req.method == "GET" && req.path == "/__parlivo/bridge.js") {
    res.headers.emplace_back("Cache-Control", "no-store");
    // The script is wrapped in a function and prefixed with the const browserDialogs it reads; its
    // early return stops a second load from redefining the bridge object.
    std::string script = std::string("const browserDialogs = ") + (dialogs_.browser_mode() ? "true" : "false") + ";\n";
    res.set(200, "(function () {\n" + script + kBridgeScript + "})();\n", "text/javascript; charset=utf-8");
    return;
  }
  // Both the bare route and any subpath go to dialog_route, which checks the method itself.
  if (req.path == "/__parlivo/dialog" || req.path.rfind("/__parlivo/dialog/", 0) == 0) return dialog_route(req, res);
  if (req.method == "GET" && req.path == "/__parlivo/saved") return late_saves_route(res);
  if (req.method == "GET") return serve_asset(req, res);
  res.set(405, "method not allowed", "text/plain");
}

// Decoded bodies are cached by the asset's address and shared; the lock is held through decoding,
// so each asset is decoded once, while a failed decode is not cached and is tried again next time.
std::shared_ptr<const std::string> LoopbackBridge::plain_asset(const EmbeddedAsset& asset, bool is_page) {
  std::lock_guard<std::mutex> l(cache_m_);
  auto it = plain_cache_.find(&asset);
  if (it != plain_cache_.end()) return it->second;
  auto body = asset_contents(asset);
  if (!body) return nullptr;
  if (is_page) {
    // The bridge script runs before any page script.
    std::string tag = "<script src=\"/__parlivo/bridge.js\"></script>";
    // The tag goes right after the first "<head>" (6 characters), or at the very start when the
    // page has none.
    size_t head = body->find("<head>");
    if (head != std::string::npos)
      body->insert(head + 6, tag);
    else
      body->insert(0, tag);
  }
  auto shared = std::make_shared<const std::string>(std::move(*body));
  plain_cache_.emplace(&asset, shared);
  return shared;
}

void LoopbackBridge::serve_asset(const HttpRequest& req, HttpResponse& res) {
  bool is_root = req.path == "/" || req.path == "/index.html";
  const EmbeddedAsset* asset = find_asset(req.path);
  if (!asset) {
    res.set(404, "not found", "text/plain");
    return;
  }
  if (is_root) {
    // Only the root page hands out the token, as an HttpOnly cookie that page scripts cannot read
    // but that the bridge script's same-origin fetches send back.
    res.headers.emplace_back("Set-Cookie", "parlivo_token=" + token_ + "; HttpOnly; SameSite=Strict; Path=/");
    res.headers.emplace_back("Cache-Control", "no-store");
  }
  res.headers.emplace_back("Content-Security-Policy", kCsp);
  res.headers.emplace_back("X-Content-Type-Options", "nosniff");
  res.headers.emplace_back("Vary", "Accept-Encoding");
  // The embedded bytes are Brotli already: sent as they are where the browser
  // takes br (the page itself is changed, so it always goes out decoded).
  if (!is_root && accepts_brotli(req)) {
    res.headers.emplace_back("Content-Encoding", "br");
    res.set(200, std::string(reinterpret_cast<const char*>(asset->data), asset->size), asset->mime);
    return;
  }
  // The root, or a browser without br, gets the decoded copy, the root's with the bridge tag.
  auto body = plain_asset(*asset, is_root);
  // A null body means the embedded bytes could not be decoded.
  if (!body) {
    res.set(500, "damaged asset", "text/plain");
    return;
  }
  res.set(200, *body, asset->mime);
}

// The page asks for a waiting open dialog (GET), or answers one with a file or
// a cancel (POST /__parlivo/dialog/<id>/file or /cancel).
void LoopbackBridge::dialog_route(const HttpRequest& req, HttpResponse& res) {
  if (req.method == "GET" && req.path == "/__parlivo/dialog") {
    res.headers.emplace_back("Cache-Control", "no-store");
    res.set(200, json_text(dialogs_.next_request()), "application/json");
    return;
  }
  const std::string prefix = "/__parlivo/dialog/";
  // rest follows the prefix: "/__parlivo/dialog/7/file" gives id "7" and action "file"; a path
  // without a second slash, or any method but POST, answers 404.
  std::string rest = req.path.substr(prefix.size());
  size_t slash = rest.find('/');
  if (req.method != "POST" || slash == std::string::npos) {
    res.set(404, "not found", "text/plain");
    return;
  }
  std::string id = rest.substr(0, slash), action = rest.substr(slash + 1);
  bool known = false;
  std::string error;
  // An action other than cancel or file leaves known false and so also answers 404.
  if (action == "cancel") {
    known = dialogs_.cancel(id);
  } else if (action == "file") {
    // The script sends the file name percent-encoded in X-File-Name; placing it as n in a
    // throwaway request's query lets query_param decode it, and a missing header gives an empty
    // name.
    HttpRequest named;
    named.query = "n=" + req.single_header("x-file-name").value_or("");
    known = dialogs_.answer_with_file(id, named.query_param("n").value_or(""), req.body, &error);
  }
  // An unknown id gives 404; a known dialog whose answer failed gives 500 with the error text;
  // otherwise JSON null.
  if (!known) {
    res.set(404, "no dialog waits for this answer", "text/plain");
  } else if (!error.empty()) {
    res.set(500, error, "text/plain");
  } else {
    res.set(200, "null", "application/json");
  }
}

// Files saved for the page that a job has written since it last asked (each
// once, percent-encoded like the header), and how many are still expected.
void LoopbackBridge::late_saves_route(HttpResponse& res) {
  // poll removes each landed path, so it appears in one answer only; waiting lets the page stop
  // polling once it reaches zero.
  auto poll = late_saves_.poll();
  ojson landed = ojson::array();
  for (const auto& path : poll.landed) landed.push_back(percent_encode(path));
  res.headers.emplace_back("Cache-Control", "no-store");
  res.set(200, json_text(ojson{{"landed", landed}, {"waiting", poll.waiting}}), "application/json");
}

void LoopbackBridge::invoke(const HttpRequest& req, HttpResponse& res) {
  // A POST without a body reaches the command as an empty argument object.
  Invoke inv = make_invoke(req.path.substr(std::string("/invoke/").size()), req.body);
  // The parser's own message is not passed on: it quotes the bytes it stopped
  // at, which may be part of a PIN.
  if (inv.not_json) {
    res.set(400, kBodyNotJson, "text/plain; charset=utf-8");
    return;
  }
  // Filled with the files a browser save dialog wrote during the command; plugin commands never
  // fill it.
  std::vector<std::filesystem::path> saved;
  CommandOutcome out;
  // Names with the plugin: prefix never reach invoke_command: gate_refusal may refuse first,
  // otherwise shell_operation answers.
  if (inv.command.rfind("plugin:", 0) == 0) {
    auto refused = gate_refusal(state_, inv.command);
    out = refused ? *refused : shell_operation(inv);
  } else {
    out = run_command(inv, saved);
  }
  switch (out.kind) {
    case CommandOutcome::Kind::Ok:
      res.set(200, json_text(out.value), "application/json");
      // One header per saved file: a file already present is reported by path, while a missing one
      // is handed to late_saves_ and flagged, so several missing files repeat the same pending
      // header.
      for (const auto& path : saved) {
        std::error_code ec;
        if (std::filesystem::exists(path, ec)) {
          res.headers.emplace_back("X-Parlivo-Saved-To", percent_encode(path));
        } else {
          // A queued job writes it later: the page asks until it is there.
          late_saves_.expect(path);
          res.headers.emplace_back("X-Parlivo-Save-Pending", "1");
        }
      }
      break;
    // 422 carries the error object as JSON, which the script throws as an object; 400 carries
    // plain text, which it throws as a string.
    case CommandOutcome::Kind::ServiceError:
      res.set(422, json_text(out.value), "application/json");
      break;
    case CommandOutcome::Kind::PlainError:
      res.set(400, out.text, "text/plain; charset=utf-8");
      break;
  }
}

// Every element is checked before any is queued, so one bad element leaves the scripted queue as
// it was; valid answers are pushed in array order.
void LoopbackBridge::queue_dialog_answers(const HttpRequest& req, HttpResponse& res) {
  static const char* kExpected = "expected a JSON array of paths, null or {\"pathHex\": \"<hex bytes>\"}";
  std::string err;
  auto parsed = parse_strict(req.body, &err);
  if (!parsed || !parsed->is_array()) {
    res.set(400, kExpected, "text/plain");
    return;
  }
  std::vector<std::optional<std::filesystem::path>> answers;
  for (const auto& v : *parsed) {
    // null queues an empty answer, a string is the path itself, and pathHex gives raw bytes for a
    // name that is not UTF-8.
    if (v.is_null()) {
      answers.emplace_back(std::nullopt);
    } else if (v.is_string()) {
      answers.emplace_back(std::filesystem::path(v.get<std::string>()));
    } else if (v.is_object() && v.size() == 1 && v.contains("pathHex") && v["pathHex"].is_string()) {
      auto bytes = bytes_from_hex(v["pathHex"].get<std::string>());
      if (!bytes) {
        res.set(400, kExpected, "text/plain");
        return;
      }
      answers.emplace_back(std::filesystem::path(*bytes));
    } else {
      res.set(400, kExpected, "text/plain");
      return;
    }
  }
  for (auto& a : answers) dialogs_.scripted().push(std::move(a));
  res.set(200, "null", "application/json");
}

// The request's thread belongs to the HTTP front; the command itself runs on
// the application's command threads, like a call from the desktop window. The
// files a browser save dialog wrote are noted on the thread that ran it.
CommandOutcome LoopbackBridge::run_command(const Invoke& inv, std::vector<std::filesystem::path>& saved) {
  // The command gets this bridge's dialogs and window as its shell services.
  CommandContext ctx{state_, ShellServices{&dialogs_, &window_}, worker_};
  auto call = [&] {
    BridgeDialogs::SavedScope scope;
    CommandOutcome out = invoke_command(ctx, inv);
    // saved is written on the command's thread; the request thread reads it only after done.get()
    // or the direct call returns.
    saved = scope.paths();
    return out;
  };
  // Without an executor the command runs on this front worker's thread.
  if (!commands_) return call();
  std::promise<CommandOutcome> answer;
  std::future<CommandOutcome> done = answer.get_future();
  // The task only refers to this frame, which waits until the task has run
  // (a queued task always runs, also during shutdown).
  bool queued = commands_->submit(is_async_command(inv.command), [&] {
    try {
      // An exception from the command is stored here and rethrown by done.get() on the request
      // thread.
      answer.set_value(call());
    } catch (...) {
      answer.set_exception(std::current_exception());
    }
  });
  // A refused submit answers with the shutting-down text; the task never ran, so saved stays
  // empty.
  if (!queued) return CommandOutcome::plain(kShuttingDownText);
  return done.get();
}

// The shell's own operations, as far as a headless bridge has them: the URL
// opener (allow-listed addresses are recorded, not opened) and nothing else.
CommandOutcome LoopbackBridge::shell_operation(const Invoke& inv) {
  // Refuses first any operation the shell permissions do not grant, then everything but the URL
  // opener.
  if (!shell_operation_granted(inv.command)) return CommandOutcome::plain(inv.command + " not allowed");
  if (inv.command == "plugin:opener|open_url") {
    // The url argument must be present, be a string and pass the opener allow-list before window_
    // receives it.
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
  // Zero or a negative port asks for a free one; port_ keeps the result that host_allowed and
  // origin_allowed compare against, so bind must come before serve.
  port_ = front_->bind(port <= 0 ? 0 : port);
  return port_;
}

void LoopbackBridge::serve() { front_->serve(); }
void LoopbackBridge::stop() {
  // Dialogs shut down before the front: serve returns only after its workers are joined, and a
  // worker may be inside a command that waits for a dialog answer.
  dialogs_.shutdown();
  front_->stop();
}

std::string LoopbackBridge::address() const {
  // The token rides in the query, which screen accepts only for a GET of the root; the page then
  // holds it as a cookie.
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
