// No copy of a PIN outlives the call that received it: after the app-lock
// commands run through the gate and the dispatcher, a scan of this process's
// whole memory finds no trace of the PIN text.
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sodium.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/command_executor.h"
#include "bridge/loopback_bridge.h"
#include "fakes/test_app.h"

namespace {

// The PIN's digits are made at run time and the needle is kept masked, so the
// only copies in memory are the ones the code under test made.
constexpr unsigned char kMask = 0x5A;

struct Canary {
  char masked[64] = {0};
  size_t size = 0;

  explicit Canary(size_t digits) {
    size = digits;
    for (size_t i = 0; i < digits; ++i) masked[i] = static_cast<char>(('0' + randombytes_uniform(10)) ^ kMask);
    // A leading zero would make the hunt collide with ordinary memory less
    // often, but any digits must pass; keep it away from repeated patterns.
    masked[0] = static_cast<char>(('1' + randombytes_uniform(9)) ^ kMask);
  }
  // Appends the plain PIN to `out` without any temporary text.
  void append_to(std::string& out) const {
    for (size_t i = 0; i < size; ++i) out.push_back(static_cast<char>(masked[i] ^ kMask));
  }
};

// A request body built in one buffer, overwritten when done: what a transport
// hands over and then wipes.
struct Body {
  std::string text;
  Body() { text.reserve(512); }
  ~Body() {
    sodium_memzero(text.data(), text.capacity());
  }
  Body& lit(const char* s) {
    text.append(s);
    return *this;
  }
  Body& pin(const Canary& c) {
    c.append_to(text);
    return *this;
  }
};

CommandOutcome call(TestApp& app, const char* command, Body&& body) {
  CommandContext ctx{*app.state, ShellServices{&app.dialogs, nullptr}, nullptr};
  CommandOutcome out;
  {
    Invoke inv = make_invoke(command, body.text);
    sodium_memzero(body.text.data(), body.text.capacity());
    out = invoke_command(ctx, inv);
  }
  return out;
}

struct Region {
  uintptr_t lo = 0, hi = 0;
  std::string name;  // the mapping's path or [stack], "thread <tid> stack" for another thread's
};

// Every thread's stack pointer, from /proc/self/task/*/syscall (the next to
// last field; a running thread shows none and is skipped).
std::vector<std::pair<long, uintptr_t>> thread_stack_pointers() {
  std::vector<std::pair<long, uintptr_t>> out;
  DIR* d = opendir("/proc/self/task");
  if (!d) return out;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    std::ifstream in(std::string("/proc/self/task/") + e->d_name + "/syscall");
    std::vector<std::string> fields;
    for (std::string f; in >> f;) fields.push_back(f);
    if (fields.size() < 3 || fields[0] == "running") continue;
    out.emplace_back(std::stol(e->d_name), std::stoull(fields[fields.size() - 2], nullptr, 16));
  }
  closedir(d);
  return out;
}

// The readable mappings of this process, each thread's stack named as such.
std::vector<Region> readable_regions() {
  std::vector<Region> out;
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    std::istringstream in(line);
    std::string range, perms, offset, dev, inode, path;
    in >> range >> perms >> offset >> dev >> inode;
    std::getline(in, path);
    path.erase(0, path.find_first_not_of(' '));
    if (perms.empty() || perms[0] != 'r') continue;
    if (path == "[vvar]" || path == "[vsyscall]") continue;
    auto dash = range.find('-');
    out.push_back({std::stoull(range.substr(0, dash), nullptr, 16), std::stoull(range.substr(dash + 1), nullptr, 16),
                   path.empty() ? "[anonymous]" : path});
  }
  for (auto [tid, sp] : thread_stack_pointers())
    for (auto& r : out)
      if (sp >= r.lo && sp < r.hi && r.name != "[stack]") r.name = "thread " + std::to_string(tid) + " stack";
  return out;
}

// Counts the places in readable memory that hold the canary's digits (and
// names the mappings they are in). Of a long canary only its last 16 digits
// are looked for: the allocator writes its own pointers over the start of a
// freed block, the rest stays as it was. The stacks of all threads are read
// whole, below their stack pointers too: a frame that has returned leaves its
// bytes there.
size_t occurrences(const Canary& whole, std::vector<std::string>* where = nullptr) {
  Canary c = whole;
  if (c.size > 16) {
    std::memmove(c.masked, c.masked + (c.size - 16), 16);
    c.size = 16;
  }
  size_t page = 1 << 20;
  void* buf = mmap(nullptr, page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (buf == MAP_FAILED) return SIZE_MAX;
  auto own = reinterpret_cast<uintptr_t>(buf);
  size_t found = 0;
  FILE* mem = std::fopen("/proc/self/mem", "rb");
  if (!mem) return SIZE_MAX;
  std::setvbuf(mem, nullptr, _IONBF, 0);  // no stdio buffer holding a copy of what was read
  auto* bytes = static_cast<unsigned char*>(buf);
  for (const Region& r : readable_regions()) {
    if (r.lo == own) continue;
    for (uintptr_t at = r.lo; at < r.hi; at += page - c.size) {
      size_t want = std::min<uintptr_t>(page, r.hi - at);
      if (fseeko(mem, static_cast<off_t>(at), SEEK_SET) != 0) break;
      size_t got = std::fread(bytes, 1, want, mem);
      if (got < c.size) break;
      for (size_t i = 0; i + c.size <= got; ++i) {
        if ((bytes[i] ^ kMask) != static_cast<unsigned char>(c.masked[0])) continue;
        size_t k = 1;
        while (k < c.size && (bytes[i + k] ^ kMask) == static_cast<unsigned char>(c.masked[k])) ++k;
        if (k == c.size) {
          ++found;
          if (where) {
            // The printable bytes around the hit tell which buffer held it.
            std::string ctx;
            for (size_t j = i >= 48 ? i - 48 : 0; j < std::min(got, i + 48); ++j)
              ctx += bytes[j] >= 32 && bytes[j] < 127 ? static_cast<char>(bytes[j]) : '.';
            where->push_back(r.name + ": " + ctx);
          }
        }
      }
      if (want < page) break;
    }
  }
  std::fclose(mem);
  sodium_memzero(buf, page);
  munmap(buf, page);
  return found;
}

// The mappings of the hits, for a failure message.
std::string places(const Canary& c) {
  std::vector<std::string> where;
  occurrences(c, &where);
  std::string out;
  for (const auto& w : where) out += "\n  " + w;
  return out;
}

// Sends one request over a fresh connection and reads the whole answer (the
// request asks to close). The request text is overwritten once sent.
int http_status(int port, Body&& request) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  timeval tv{10, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int status = -1;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
    size_t off = 0;
    while (off < request.text.size()) {
      ssize_t n = ::send(fd, request.text.data() + off, request.text.size() - off, MSG_NOSIGNAL);
      if (n <= 0) break;
      off += static_cast<size_t>(n);
    }
    sodium_memzero(request.text.data(), request.text.capacity());
    std::string answer;
    char chunk[4096];
    for (ssize_t n; (n = ::recv(fd, chunk, sizeof chunk, 0)) > 0;) answer.append(chunk, static_cast<size_t>(n));
    if (answer.rfind("HTTP/1.1 ", 0) == 0) status = std::stoi(answer.substr(9, 3));
  }
  ::close(fd);
  return status;
}

}  // namespace

TEST(PinMemory, NoCopyOfAPinSurvivesTheAppLockCommands) {
  for (size_t digits : {6u, 12u}) {
    SCOPED_TRACE(digits);
    TestApp app;
    // Six random digits can already stand somewhere in memory by chance (a
    // number in some text); such a canary would be found without any copy, so
    // each one is drawn again until memory holds none of it before the calls.
    auto unseen = [&] {
      Canary c(digits);
      for (int tries = 0; tries < 20 && occurrences(c) != 0; ++tries) c = Canary(digits);
      return c;
    };
    Canary pin = unseen(), wrong = unseen(), next = unseen();
    ASSERT_EQ(occurrences(pin), 0u);
    ASSERT_EQ(occurrences(wrong), 0u);
    ASSERT_EQ(occurrences(next), 0u);

    // Error paths first: a mismatched confirmation, a wrong type beside the PIN,
    // a record that is not one.
    EXPECT_EQ(call(app, "configure_app_lock",
                   std::move(Body().lit(R"({"input":{"pin":")").pin(pin).lit(R"(","confirmPin":")").pin(wrong).lit(
                       R"(","currentPin":null,"autoLockMinutes":5,"lockOnMinimize":false}})")))
                  .kind,
              CommandOutcome::Kind::ServiceError);
    EXPECT_EQ(call(app, "configure_app_lock",
                   std::move(Body().lit(R"({"input":{"pin":")").pin(pin).lit(R"(","confirmPin":")").pin(pin).lit(
                       R"(","currentPin":null,"autoLockMinutes":"5","lockOnMinimize":false}})")))
                  .kind,
              CommandOutcome::Kind::PlainError);
    EXPECT_EQ(call(app, "unlock_app", std::move(Body().lit(R"({"input":[")").pin(pin).lit(R"(",1]})"))).kind,
              CommandOutcome::Kind::PlainError);

    // The lock set, engaged, a wrong PIN, the right one, a change and disabling.
    ASSERT_EQ(call(app, "configure_app_lock",
                   std::move(Body().lit(R"({"input":{"pin":")").pin(pin).lit(R"(","confirmPin":")").pin(pin).lit(
                       R"(","currentPin":null,"autoLockMinutes":5,"lockOnMinimize":false}})")))
                  .kind,
              CommandOutcome::Kind::Ok);
    app.ok("lock_app");
    EXPECT_EQ(call(app, "unlock_app", std::move(Body().lit(R"({"input":{"pin":")").pin(wrong).lit(R"("}})"))).kind,
              CommandOutcome::Kind::ServiceError);
    ASSERT_EQ(call(app, "unlock_app", std::move(Body().lit(R"({"input":{"pin":")").pin(pin).lit(R"("}})"))).kind,
              CommandOutcome::Kind::Ok);
    ASSERT_EQ(call(app, "configure_app_lock",
                   std::move(Body().lit(R"({"input":{"pin":")").pin(next).lit(R"(","confirmPin":")").pin(next).lit(
                       R"(","currentPin":")").pin(pin).lit(R"(","autoLockMinutes":5,"lockOnMinimize":false}})")))
                  .kind,
              CommandOutcome::Kind::Ok);
    ASSERT_EQ(call(app, "disable_app_lock", std::move(Body().lit(R"({"input":{"pin":")").pin(next).lit(R"("}})"))).kind,
              CommandOutcome::Kind::Ok);

    EXPECT_EQ(occurrences(pin), 0u);
    EXPECT_EQ(occurrences(wrong), 0u);
    EXPECT_EQ(occurrences(next), 0u);
  }
}

// A PIN text far too long for a PIN lives on the heap rather than inside its
// string object; refused or wrong, its bytes are overwritten all the same.
TEST(PinMemory, RefusedPinTextsAreOverwrittenToo) {
  TestApp app;
  Canary long_pin(40), long_wrong(40);
  ASSERT_EQ(occurrences(long_pin), 0u);
  ojson e = call(app, "configure_app_lock",
                 std::move(Body().lit(R"({"input":{"pin":")").pin(long_pin).lit(R"(","confirmPin":")").pin(long_pin).lit(
                     R"(","currentPin":null,"autoLockMinutes":5,"lockOnMinimize":false}})")))
                .value;
  EXPECT_EQ(e["detailSafe"], "PIN must contain 6 to 12 digits");
  EXPECT_EQ(call(app, "unlock_app", std::move(Body().lit(R"({"input":{"pin":")").pin(long_wrong).lit(R"("}})"))).kind,
            CommandOutcome::Kind::Ok);  // not locked: nothing to unlock
  EXPECT_EQ(call(app, "disable_app_lock", std::move(Body().lit(R"({"input":{"pin":")").pin(long_wrong).lit(R"("}})")))
                .kind,
            CommandOutcome::Kind::ServiceError);
  EXPECT_EQ(occurrences(long_pin), 0u);
  EXPECT_EQ(occurrences(long_wrong), 0u);
}

// The same calls as HTTP requests to the loopback bridge, the commands run on
// the command threads as in parlivo-web: no copy is left in the server's
// receive and parse buffers, on the stack of any of its threads, nor on the
// command threads. Scanned right after the calls, before other traffic can
// reuse (and so hide) a stack frame that held a request.
TEST(PinMemory, NoCopyOfAPinSurvivesTheLoopbackBridge) {
  TestApp app;
  CommandExecutor commands;
  LoopbackBridge bridge(*app.state, nullptr, &commands);
  int port = bridge.bind(0);
  ASSERT_GT(port, 0);
  std::thread server([&] { bridge.serve(); });
  auto request = [&](const char* command) {
    Body b;
    b.lit("POST /invoke/").lit(command).lit(" HTTP/1.1\r\nHost: 127.0.0.1:").lit(std::to_string(port).c_str());
    b.lit("\r\nAuthorization: Bearer ").lit(bridge.token().c_str()).lit("\r\nConnection: close\r\nContent-Length: ");
    return b;
  };
  auto with_body = [](Body&& head, Body&& body) {
    head.lit(std::to_string(body.text.size()).c_str()).lit("\r\n\r\n");
    head.text.append(body.text);
    return std::move(head);
  };
  auto unseen = [&](size_t digits) {
    Canary c(digits);
    for (int tries = 0; tries < 20 && occurrences(c) != 0; ++tries) c = Canary(digits);
    return c;
  };
  Canary pin = unseen(6), wrong = unseen(6);
  ASSERT_EQ(occurrences(pin), 0u);
  ASSERT_EQ(occurrences(wrong), 0u);

  auto lock_input = [](const Canary& p, const Canary& confirm) {
    return std::move(Body().lit(R"({"input":{"pin":")").pin(p).lit(R"(","confirmPin":")").pin(confirm).lit(
        R"(","currentPin":null,"autoLockMinutes":5,"lockOnMinimize":false}})"));
  };
  auto pin_input = [](const Canary& p) { return std::move(Body().lit(R"({"input":{"pin":")").pin(p).lit(R"("}})")); };
  EXPECT_EQ(http_status(port, with_body(request("configure_app_lock"), lock_input(pin, wrong))), 422);
  EXPECT_EQ(http_status(port, with_body(request("configure_app_lock"), lock_input(pin, pin))), 200);
  EXPECT_EQ(http_status(port, with_body(request("lock_app"), std::move(Body().lit("{}")))), 200);
  EXPECT_EQ(http_status(port, with_body(request("unlock_app"), pin_input(wrong))), 422);
  EXPECT_EQ(http_status(port, with_body(request("unlock_app"), pin_input(pin))), 200);
  // Not JSON: refused before any command reads it.
  EXPECT_EQ(http_status(port, with_body(request("unlock_app"), std::move(Body().lit(R"({"input":{"pin":")").pin(pin)))),
            400);

  EXPECT_EQ(occurrences(pin), 0u) << places(pin);
  EXPECT_EQ(occurrences(wrong), 0u) << places(wrong);
  bridge.stop();
  server.join();
  commands.shutdown();
}
