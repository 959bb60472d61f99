// The loopback bridge under clients that do not play by the rules: raw
// sockets on 127.0.0.1 only, every wait bounded by a receive time-out.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <fstream>
#include <thread>

#include "bridge/loopback_bridge.h"
#include "fakes/crm_rows.h"
#include "fakes/test_app.h"
#include "infrastructure/assets/asset_table.h"

namespace {

// A client socket; every read gives up after 10 s so a fault fails the test
// instead of hanging it.
class Sock {
 public:
  explicit Sock(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    timeval tv{10, 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  ~Sock() {
    if (fd_ >= 0) ::close(fd_);
  }
  Sock(Sock&& o) noexcept : fd_(o.fd_), connected_(o.connected_), pending_(std::move(o.pending_)) { o.fd_ = -1; }
  bool connected() const { return connected_; }
  bool send(const std::string& s) {
    size_t off = 0;
    while (off < s.size()) {
      ssize_t n = ::send(fd_, s.data() + off, s.size() - off, MSG_NOSIGNAL);
      if (n <= 0) return false;
      off += static_cast<size_t>(n);
    }
    return true;
  }
  void shut_write() { ::shutdown(fd_, SHUT_WR); }
  // Everything until the peer closes (or the time-out).
  std::string read_all() {
    std::string out;
    char buf[65536];
    for (;;) {
      ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) break;
      out.append(buf, static_cast<size_t>(n));
    }
    return out;
  }
  // One response: its head and as much body as Content-Length says (what
  // follows it is kept for the next call).
  std::string read_response() {
    std::string& out = pending_;
    char buf[65536];
    for (;;) {
      size_t end = out.find("\r\n\r\n");
      if (end != std::string::npos) {
        size_t cl = 0;
        std::string head = out.substr(0, end);
        for (auto& ch : head) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        size_t at = head.find("content-length: ");
        if (at != std::string::npos) cl = std::stoul(head.substr(at + 16));
        if (out.size() >= end + 4 + cl) {
          std::string one = out.substr(0, end + 4 + cl);
          out.erase(0, end + 4 + cl);
          return one;
        }
      }
      ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) return std::exchange(out, std::string());
      out.append(buf, static_cast<size_t>(n));
    }
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
  std::string pending_;
};

int status_of(const std::string& response) {
  if (response.rfind("HTTP/1.1 ", 0) != 0) return -1;
  return std::stoi(response.substr(9, 3));
}
std::string body_of(const std::string& response) {
  size_t end = response.find("\r\n\r\n");
  return end == std::string::npos ? "" : response.substr(end + 4);
}

struct BridgeTest : ::testing::Test {
  TestApp app;
  std::unique_ptr<LoopbackBridge> bridge;
  std::thread server;
  int port = -1;

  void start(HttpLimits limits = {}, std::optional<BridgeDialogs::Paths> browser = std::nullopt) {
    bridge = std::make_unique<LoopbackBridge>(*app.state, nullptr, nullptr, limits, std::move(browser));
    port = bridge->bind(0);
    ASSERT_GT(port, 0);
    server = std::thread([this] { bridge->serve(); });
  }
  void TearDown() override {
    if (bridge) bridge->stop();
    if (server.joinable()) server.join();
  }
  std::string host() const { return "127.0.0.1:" + std::to_string(port); }
  std::string post(const std::string& command, const std::string& body, const std::string& extra = "") {
    return "POST /invoke/" + command + " HTTP/1.1\r\nHost: " + host() + "\r\nAuthorization: Bearer " +
           bridge->token() + "\r\n" + extra + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  }
  std::string exchange(const std::string& request) {
    Sock s(port);
    EXPECT_TRUE(s.connected());
    s.send(request);
    return s.read_response();
  }
  std::string theme() {
    std::string prefs = app.db([](Connection& c) {
      return *c.scalar_text("SELECT value_json FROM app_settings WHERE workspace_id = 'local' AND key = 'preferences'");
    });
    return ojson::parse(prefs)["theme"].get<std::string>();
  }
  // Browser mode: waits for the page to be asked for a file (null after 10 s).
  ojson ask_page() {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until) {
      ojson r = ojson::parse(body_of(exchange("GET /__parlivo/dialog HTTP/1.1\r\nHost: " + host() +
                                              "\r\nCookie: parlivo_token=" + bridge->token() + "\r\n\r\n")));
      if (!r.is_null()) return r;
      std::this_thread::yield();
    }
    return nullptr;
  }
  // The page's upload of a file for the dialog `asked`, as the bridge script sends it.
  std::string upload(const ojson& asked, const std::string& encoded_name, const std::string& bytes) {
    return exchange("POST /__parlivo/dialog/" + asked["id"].get<std::string>() + "/file HTTP/1.1\r\nHost: " +
                    host() + "\r\nCookie: parlivo_token=" + bridge->token() + "\r\nX-File-Name: " + encoded_name +
                    "\r\nContent-Length: " + std::to_string(bytes.size()) + "\r\n\r\n" + bytes);
  }
};

// encodeURIComponent, as the page names an upload.
std::string uri_component(const std::string& s) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (std::isalnum(c) || std::strchr("-_.!~*'()", c)) {
      out.push_back(static_cast<char>(c));
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 0xf];
    }
  }
  return out;
}

std::string repeat(const std::string& s, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

}  // namespace

// Sockets held open on purpose, idle or dribbling a head, take no worker: an
// authorised request is answered while they are open.
TEST_F(BridgeTest, AuthorisedRequestIsAnsweredWhileHostileSocketsAreOpen) {
  HttpLimits limits;
  limits.head_time = std::chrono::seconds(60);  // the hostile sockets outlive the test unless served around
  limits.max_per_client = 1024;
  start(limits);
  std::vector<Sock> hostile;
  for (int i = 0; i < 8; ++i) {
    hostile.emplace_back(port);
    hostile.back().send("POST /invoke/database_health HTTP/1.1\r\nHost: 127.0.0.1:");
  }
  for (int i = 0; i < 200; ++i) hostile.emplace_back(port);
  std::string res = exchange(post("database_health", ""));
  EXPECT_EQ(status_of(res), 200) << res;
  EXPECT_NE(body_of(res).find("\"status\":\"healthy\""), std::string::npos);
}

// With the default bound per client, the oldest idle sockets make way for a
// new connection instead of locking it out.
TEST_F(BridgeTest, ConnectionsPerClientAreBoundedByClosingTheOldestIdleOnes) {
  HttpLimits limits;
  limits.head_time = std::chrono::seconds(60);
  limits.max_per_client = 16;
  start(limits);
  std::vector<Sock> idle;
  for (int i = 0; i < 40; ++i) idle.emplace_back(port);
  EXPECT_EQ(status_of(exchange(post("database_health", ""))), 200);
  // The first sockets were closed by the server: reading them ends at once.
  EXPECT_EQ(idle.front().read_all(), "");
}

// A head that does not arrive in time is answered 408 and never reaches a
// command; so is a body shorter than its Content-Length.
TEST_F(BridgeTest, IncompleteRequestsNeverRunACommand) {
  HttpLimits limits;
  limits.head_time = std::chrono::milliseconds(300);
  limits.body_time = std::chrono::milliseconds(300);
  start(limits);
  std::string before = theme();
  std::string body = R"({"preferences":{"theme":"dark"}})";

  Sock slow_head(port);
  slow_head.send("POST /invoke/save_preferences HTTP/1.1\r\nHost: " + host() + "\r\n");
  EXPECT_EQ(status_of(slow_head.read_all()), 408);

  std::string full = post("save_preferences", body);
  Sock short_body(port);
  short_body.send(full.substr(0, full.size() - 3));
  EXPECT_EQ(status_of(short_body.read_all()), 408);

  Sock closed_early(port);
  closed_early.send(full.substr(0, full.size() - 3));
  closed_early.shut_write();
  EXPECT_EQ(closed_early.read_all(), "");

  EXPECT_EQ(theme(), before);
  // The whole request runs.
  EXPECT_EQ(status_of(exchange(full)), 200);
  EXPECT_EQ(theme(), "dark");
}

TEST_F(BridgeTest, ContentLengthMustBeOneSmallDecimalNumber) {
  HttpLimits limits;
  limits.max_body_bytes = 1024;
  start(limits);
  std::string before = theme();
  auto with_length = [&](const std::string& length_lines, const std::string& body) {
    return "POST /invoke/save_preferences HTTP/1.1\r\nHost: " + host() + "\r\nAuthorization: Bearer " +
           bridge->token() + "\r\n" + length_lines + "\r\n" + body;
  };
  std::string body = R"({"preferences":{"theme":"dark"}})";
  struct Case {
    std::string lines;
    int status;
    const char* text;
  };
  const Case cases[] = {
      {"Content-Length: -5\r\n", 400, "Content-Length must be a non-negative decimal number"},
      {"Content-Length: 12abc\r\n", 400, "Content-Length must be a non-negative decimal number"},
      {"Content-Length: 99999999999999999999999\r\n", 413,
       "the request body is too large: at most 1024 bytes are accepted"},
      {"Content-Length: 1025\r\n", 413, "the request body is too large: at most 1024 bytes are accepted"},
      {"Content-Length: " + std::to_string(body.size()) + "\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n",
       400, "Content-Length is given more than once"},
      {"Transfer-Encoding: chunked\r\n", 400,
       "a request body needs a Content-Length; Transfer-Encoding is not accepted"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    std::string res = exchange(with_length(c.lines, body));
    EXPECT_EQ(status_of(res), c.status) << res;
    EXPECT_EQ(body_of(res), c.text);
  }
  EXPECT_EQ(theme(), before);
}

TEST_F(BridgeTest, OnlyOneHostAndOneOwnOriginPass) {
  start();
  std::string own = "http://" + host();
  struct Case {
    std::string extra;
    int status;
  };
  const Case cases[] = {
      {"", 200},
      {"Origin: " + own + "\r\n", 200},
      {"Origin: \r\n", 403},
      {"Origin:\r\n", 403},
      {"Origin: " + own + "\r\nOrigin: " + own + "\r\n", 403},
      {"Origin: http://evil.example\r\n", 403},
      {"Host: " + host() + "\r\n", 403},  // a second Host
      {"Host: evil.example\r\n", 403},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extra);
    EXPECT_EQ(status_of(exchange(post("database_health", "", c.extra))), c.status);
  }
  // No Host at all.
  std::string no_host = "POST /invoke/database_health HTTP/1.1\r\nAuthorization: Bearer " + bridge->token() +
                        "\r\nContent-Length: 0\r\n\r\n";
  EXPECT_EQ(status_of(exchange(no_host)), 403);
}

TEST_F(BridgeTest, ShellOperationsPassTheAppLockGate) {
  start();
  app.ok("configure_app_lock", {{"input",
                                 {{"pin", "246810"},
                                  {"confirmPin", "246810"},
                                  {"currentPin", nullptr},
                                  {"autoLockMinutes", 0},
                                  {"lockOnMinimize", false}}}});
  app.ok("lock_app");
  std::string res = exchange(post("plugin%3Aopener%7Copen_url", R"({"url":"https://parlivo.com/"})"));
  EXPECT_EQ(status_of(res), 422) << res;
  EXPECT_EQ(ojson::parse(body_of(res))["detailSafe"], "app is locked");
  EXPECT_TRUE(bridge->window().opened_urls().empty());
  // The lock screen's two commands still pass.
  EXPECT_EQ(status_of(exchange(post("get_security_status", ""))), 200);
}

TEST_F(BridgeTest, DeeplyNestedBodyIsRefusedAndTheServerLives) {
  start();
  std::string deep = "{\"query\":" + std::string(100000, '[') + std::string(100000, ']') + "}";
  for (const char* command : {"list_audit_events", "list_tags", "create_note"}) {
    std::string res = exchange(post(command, deep));
    EXPECT_EQ(status_of(res), 400) << command;
    EXPECT_NE(body_of(res).find("recursion limit exceeded"), std::string::npos) << body_of(res);
  }
  EXPECT_EQ(status_of(exchange(post("database_health", ""))), 200);
}

TEST_F(BridgeTest, AssetsGoOutCompressedOnlyToBrowsersThatTakeBrotli) {
  start();
  const EmbeddedAsset* asset = nullptr;
  for (size_t i = 0; i < embedded_asset_count(); ++i)
    if (std::string(embedded_assets()[i].path) != "/index.html") asset = &embedded_assets()[i];
  ASSERT_NE(asset, nullptr);
  auto get = [&](const std::string& encoding) {
    return "GET " + std::string(asset->path) + " HTTP/1.1\r\nHost: " + host() + "\r\nCookie: parlivo_token=" +
           bridge->token() + "\r\n" + encoding + "\r\n";
  };
  std::string raw(reinterpret_cast<const char*>(asset->data), asset->size);
  std::string plain = *asset_contents(*asset);
  for (int round = 0; round < 2; ++round) {  // the second answers from what the first kept
    std::string br = exchange(get("Accept-Encoding: gzip, deflate, br\r\n"));
    EXPECT_NE(br.find("Content-Encoding: br\r\n"), std::string::npos);
    EXPECT_EQ(body_of(br), raw);
    std::string none = exchange(get("Accept-Encoding: gzip, br;q=0\r\n"));
    EXPECT_EQ(none.find("Content-Encoding"), std::string::npos);
    EXPECT_EQ(body_of(none), plain);
  }
  // The page itself carries the bridge script, decoded.
  std::string page = exchange("GET /?token=" + bridge->token() + " HTTP/1.1\r\nHost: " + host() +
                              "\r\nAccept-Encoding: br\r\n\r\n");
  EXPECT_EQ(status_of(page), 200);
  EXPECT_NE(body_of(page).find("/__parlivo/bridge.js"), std::string::npos);
}

TEST_F(BridgeTest, DialogAnswersTakePathsNullsAndHexBytes) {
  start();
  std::string answers = R"(["/tmp/a.csv",null,{"pathHex":"2f746d702f62ff"}])";
  std::string res = exchange("POST /test/dialog-answers HTTP/1.1\r\nHost: " + host() + "\r\nAuthorization: Bearer " +
                             bridge->token() + "\r\nContent-Length: " + std::to_string(answers.size()) + "\r\n\r\n" +
                             answers);
  EXPECT_EQ(status_of(res), 200) << res;
  DialogFilter any{"All", {}};
  EXPECT_EQ(bridge->dialogs().open_file(any), std::filesystem::path("/tmp/a.csv"));
  EXPECT_EQ(bridge->dialogs().open_file(any), std::nullopt);
  auto hex = bridge->dialogs().open_file(any);
  ASSERT_TRUE(hex.has_value());
  EXPECT_EQ(hex->native(), std::string("/tmp/b\xff"));
  EXPECT_EQ(bridge->dialogs().open_file(any), std::nullopt);  // empty queue: cancelled
  for (const char* bad : {R"([{"pathHex":"2f0"}])", R"([{"pathHex":"zz"}])", R"([{"pathHex":"2f00"}])", R"([5])"}) {
    std::string b = bad;
    std::string r = exchange("POST /test/dialog-answers HTTP/1.1\r\nHost: " + host() + "\r\nAuthorization: Bearer " +
                             bridge->token() + "\r\nContent-Length: " + std::to_string(b.size()) + "\r\n\r\n" + b);
    EXPECT_EQ(status_of(r), 400) << bad;
  }
}

// Several requests on one connection, the second already sent with the first.
TEST_F(BridgeTest, KeepAliveAndPipelinedRequestsAreAnsweredInOrder) {
  start();
  Sock s(port);
  s.send(post("database_health", "") + post("no_such_command", "{}"));
  EXPECT_EQ(status_of(s.read_response()), 200);
  std::string second = s.read_response();
  EXPECT_EQ(status_of(second), 400);
  EXPECT_EQ(body_of(second), "Command no_such_command not found");
  s.send(post("database_health", ""));
  EXPECT_EQ(status_of(s.read_response()), 200);
}

// Browser mode: a save lands in the download directory under the suggested
// name (numbered when taken) and the reply says where; an open dialog waits
// for the page to send a file, kept in the cache directory.
TEST_F(BridgeTest, BrowserDialogsSaveToDownloadsAndTakeFilesFromThePage) {
  auto downloads = app.dir.path() / "Downloads";
  auto uploads = app.dir.path() / "cache" / "browser-uploads";
  bridge = std::make_unique<LoopbackBridge>(*app.state, nullptr, nullptr, HttpLimits{},
                                            BridgeDialogs::Paths{downloads, uploads});
  port = bridge->bind(0);
  server = std::thread([this] { bridge->serve(); });

  std::string script = exchange("GET /__parlivo/bridge.js HTTP/1.1\r\nHost: " + host() + "\r\nCookie: parlivo_token=" +
                                bridge->token() + "\r\n\r\n");
  EXPECT_NE(body_of(script).find("const browserDialogs = true;"), std::string::npos);

  std::string request = post("export_audit_events", R"({"input":{"query":{},"format":"csv","outputPath":""}})");
  std::string first = exchange(request), second = exchange(request);
  EXPECT_EQ(status_of(first), 200) << first;
  auto saved_to = [](const std::string& res) {
    size_t at = res.find("X-Parlivo-Saved-To: ");
    return at == std::string::npos ? std::string() : res.substr(at + 20, res.find("\r\n", at) - at - 20);
  };
  std::string stamp = "Parlivo-audit-20251206-054640";
  EXPECT_EQ(saved_to(first), (downloads / (stamp + ".csv")).string());
  EXPECT_EQ(saved_to(second), (downloads / (stamp + "%20%281%29.csv")).string());
  EXPECT_TRUE(std::filesystem::exists(downloads / (stamp + ".csv")));
  EXPECT_TRUE(std::filesystem::exists(downloads / (stamp + " (1).csv")));

  // Queued test answers still come first.
  bridge->dialogs().push(std::nullopt);
  EXPECT_EQ(saved_to(exchange(request)), "");

  // An open dialog: the page is asked, sends a file, the command gets its path.
  std::optional<std::filesystem::path> chosen;
  std::thread command([&] { chosen = bridge->browser_dialogs().open_file(DialogFilter{"CSV", {"csv"}}); });
  ojson asked = ask_page();
  ASSERT_TRUE(asked.is_object());
  EXPECT_EQ(asked["extensions"], ojson::array({"csv"}));
  std::string bytes = "name,phone\nAna,+60123456789\n";
  std::string res = exchange("POST /__parlivo/dialog/" + asked["id"].get<std::string>() + "/file HTTP/1.1\r\nHost: " +
                             host() + "\r\nCookie: parlivo_token=" + bridge->token() +
                             "\r\nX-File-Name: contacts%20list.csv\r\nContent-Length: " + std::to_string(bytes.size()) +
                             "\r\n\r\n" + bytes);
  EXPECT_EQ(status_of(res), 200) << res;
  command.join();
  ASSERT_TRUE(chosen.has_value());
  EXPECT_EQ(chosen->filename(), "contacts list.csv");
  EXPECT_EQ(chosen->parent_path().parent_path(), uploads);
  std::ifstream in(*chosen, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), bytes);

  // A cancel answers the dialog with nothing.
  chosen = std::filesystem::path("unset");
  std::thread cancelled([&] { chosen = bridge->browser_dialogs().open_file(DialogFilter{"CSV", {"csv"}}); });
  asked = ask_page();
  ASSERT_TRUE(asked.is_object());
  EXPECT_EQ(status_of(exchange("POST /__parlivo/dialog/" + asked["id"].get<std::string>() +
                               "/cancel HTTP/1.1\r\nHost: " + host() + "\r\nCookie: parlivo_token=" + bridge->token() +
                               "\r\nContent-Length: 0\r\n\r\n")),
            200);
  cancelled.join();
  EXPECT_FALSE(chosen.has_value());
}

// Browser mode: an export's command only queues its job, so its file is not
// there when the reply goes out. The reply says a save is pending and the page
// asks the bridge until the file has landed, then learns where, once.
TEST_F(BridgeTest, BrowserDialogsReportAFileAJobWritesLater) {
  auto downloads = app.dir.path() / "Downloads";
  bridge = std::make_unique<LoopbackBridge>(*app.state, nullptr, nullptr, HttpLimits{},
                                            BridgeDialogs::Paths{downloads, app.dir.path() / "uploads"});
  port = bridge->bind(0);
  server = std::thread([this] { bridge->serve(); });
  auto saved = [&] {
    return ojson::parse(body_of(exchange("GET /__parlivo/saved HTTP/1.1\r\nHost: " + host() + "\r\nCookie: parlivo_token=" +
                                         bridge->token() + "\r\n\r\n")));
  };

  std::string started = exchange(post(
      "start_data_export", R"({"input":{"format":"csv","fields":["phone"],"includeArchived":false,"outputPath":""}})"));
  ASSERT_EQ(status_of(started), 200) << started;
  EXPECT_EQ(started.find("X-Parlivo-Saved-To: "), std::string::npos);
  EXPECT_NE(started.find("X-Parlivo-Save-Pending: 1"), std::string::npos);
  EXPECT_EQ(saved(), (ojson{{"landed", ojson::array()}, {"waiting", 1}}));

  // No worker runs here: the test writes the file where the job would.
  ojson exports = ojson::parse(body_of(exchange(post("list_data_exports", "{}"))));
  ASSERT_EQ(exports.size(), 1u);
  auto target = downloads / exports[0]["fileName"].get<std::string>();
  std::ofstream(target) << "phone\n";
  EXPECT_EQ(saved(), (ojson{{"landed", ojson::array({target.string()})}, {"waiting", 0}}));
  EXPECT_EQ(saved(), (ojson{{"landed", ojson::array()}, {"waiting", 0}}));

  // Without the cookie the route is refused like every other.
  EXPECT_EQ(status_of(exchange("GET /__parlivo/saved HTTP/1.1\r\nHost: " + host() + "\r\n\r\n")), 403);
}

TEST_F(BridgeTest, WithoutBrowserModeAnEmptyQueueCancelsEveryDialog) {
  start();
  std::string script = exchange("GET /__parlivo/bridge.js HTTP/1.1\r\nHost: " + host() + "\r\nCookie: parlivo_token=" +
                                bridge->token() + "\r\n\r\n");
  EXPECT_NE(body_of(script).find("const browserDialogs = false;"), std::string::npos);
  EXPECT_EQ(bridge->browser_dialogs().open_file(DialogFilter{"CSV", {"csv"}}), std::nullopt);
  EXPECT_EQ(bridge->browser_dialogs().save_file("a.csv", DialogFilter{"CSV", {"csv"}}), std::nullopt);
  std::string res = exchange(post("export_audit_events", R"({"input":{"query":{},"format":"csv","outputPath":""}})"));
  EXPECT_EQ(status_of(res), 200);
  EXPECT_EQ(body_of(res), "null");
}

// A file name longer than a file system takes (255 bytes) is shortened before
// its extension, never inside a character, and the upload is answered as any
// other; so is a numbered save name that would grow past the limit.
TEST_F(BridgeTest, OverlongFileNamesAreShortenedKeepingTheExtension) {
  auto uploads = app.dir.path() / "cache" / "browser-uploads";
  start({}, BridgeDialogs::Paths{app.dir.path() / "Downloads", uploads});
  const std::string e_acute = "\xC3\xA9", han = "\xE6\xBC\xA2";
  struct Case {
    std::string sent, stored;
  };
  const Case cases[] = {
      {repeat("a", 300) + ".csv", repeat("a", 251) + ".csv"},
      {repeat(e_acute, 150) + ".csv", repeat(e_acute, 125) + ".csv"},  // 251 bytes would split a character
      {repeat(han, 100) + ".xlsx", repeat(han, 83) + ".xlsx"},
      {repeat("b", 300), repeat("b", 255)},
      {"x." + repeat("c", 300), "x." + repeat("c", 253)},  // no extension worth keeping
      {repeat("d", 255), repeat("d", 255)},
  };
  std::string bytes = "name,phone\nAna,+60123456789\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sent.size());
    std::optional<std::filesystem::path> chosen;
    std::thread command([&] { chosen = bridge->browser_dialogs().open_file(DialogFilter{"CSV", {"csv"}}); });
    ojson asked = ask_page();
    ASSERT_TRUE(asked.is_object());
    std::string res = upload(asked, uri_component(c.sent), bytes);
    EXPECT_EQ(status_of(res), 200) << res;
    if (status_of(res) != 200) bridge->browser_dialogs().cancel(asked["id"].get<std::string>());  // let it end
    command.join();
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(chosen->filename().string(), c.stored);
    std::ifstream in(*chosen, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), bytes);
  }

  // A save under a name that is taken and as long as a name may be.
  auto dir = app.dir.path() / "long-names";
  std::filesystem::create_directories(dir);
  std::string full = repeat(e_acute, 125) + "x.csv";
  std::ofstream(dir / full) << "taken";
  auto next = free_path(dir, full);
  EXPECT_EQ(next.filename().string(), repeat(e_acute, 123) + " (1).csv");
  EXPECT_TRUE(std::ofstream(next) << "second");
}

// A body that is not JSON text is refused as such, whatever the command would
// have read from it, and nothing of it is echoed back.
TEST_F(BridgeTest, ABodyThatIsNotJsonIsRefusedAsSuch) {
  start();
  const std::pair<const char*, std::string> cases[] = {
      {"cut short", R"({"query":{"limit":)"},
      {"not UTF-8", "{\"query\":{\"search\":\"caf\xe9\"}}"},
      {"an overlong encoding", "{\"query\":{\"search\":\"\xc0\xaf\"}}"},
      {"a lone surrogate", R"({"query":{"search":"\ud800"}})"},
      {"a lone low surrogate", R"({"query":{"search":"x\udc00y"}})"},
      {"a form body", "query=campaigns"},
      {"text after the value", R"({"query":{}} {})"},
  };
  for (const char* command : {"list_campaigns", "list_audit_events", "unlock_app"}) {
    for (const auto& [what, body] : cases) {
      SCOPED_TRACE(std::string(command) + ": " + what);
      std::string res = exchange(post(command, body));
      EXPECT_EQ(status_of(res), 400) << res;
      EXPECT_NE(res.find("Content-Type: text/plain"), std::string::npos);
      EXPECT_EQ(body_of(res), "the request body is not valid JSON");
    }
  }
  // JSON that is not an object stays what the command is told it is.
  std::string res = exchange(post("list_campaigns", "[1]"));
  EXPECT_EQ(status_of(res), 400);
  EXPECT_NE(body_of(res).find("bytes payload"), std::string::npos) << res;
}

// A stored value that is not valid UTF-8 (a restored or foreign file may hold
// one) made the JSON writer throw, and the whole answer failed with HTTP 500.
// The writer replaces what it cannot encode: the answer goes out, the rest of
// it as stored.
TEST_F(BridgeTest, TextThatIsNotUtf8IsAnsweredWithReplacementCharacters) {
  start();
  app.db([](Connection& c) {
    for (auto [id, name] : {std::pair{"c-bad", std::string("Ana\xFF")}, {"c-good", std::string("Ben")}}) {
      ContactRow r;
      r.id = id;
      r.display_name = name;
      insert_contact(c, r);
    }
  });
  const std::string replaced = "Ana\xEF\xBF\xBD";
  struct Case {
    const char* command;
    const char* body;
  } cases[] = {
      {"get_contact", R"({"contactId":"c-bad"})"},
      {"list_contacts", R"({"query":{"page":1,"pageSize":10}})"},
  };
  for (const auto& c : cases) {
    std::string res = exchange(post(c.command, c.body));
    ASSERT_EQ(status_of(res), 200) << c.command << " " << res;
    EXPECT_NE(body_of(res).find(replaced), std::string::npos) << c.command;
  }
  EXPECT_NE(body_of(exchange(post("list_contacts", R"({"query":{"page":1,"pageSize":10}})"))).find("\"Ben\""),
            std::string::npos);
}
