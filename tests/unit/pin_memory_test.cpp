// No copy of a PIN outlives the call that received it: after the app-lock
// commands run through the gate and the dispatcher, a scan of this process's
// whole memory finds no trace of the PIN text.
#include <sodium.h>
#include <sys/mman.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>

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

// Counts the places in readable memory that hold the canary's digits. Of a
// long canary only its last 16 digits are looked for: the allocator writes its
// own pointers over the start of a freed block, the rest stays as it was.
size_t occurrences(const Canary& whole) {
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
  std::ifstream maps("/proc/self/maps");
  std::string line;
  std::vector<std::pair<uintptr_t, uintptr_t>> ranges;
  while (std::getline(maps, line)) {
    std::istringstream in(line);
    std::string range, perms;
    in >> range >> perms;
    if (perms.empty() || perms[0] != 'r') continue;
    if (line.find("[vvar]") != std::string::npos || line.find("[vsyscall]") != std::string::npos) continue;
    auto dash = range.find('-');
    uintptr_t lo = std::stoull(range.substr(0, dash), nullptr, 16), hi = std::stoull(range.substr(dash + 1), nullptr, 16);
    if (lo == own) continue;
    ranges.emplace_back(lo, hi);
  }
  FILE* mem = std::fopen("/proc/self/mem", "rb");
  if (!mem) return SIZE_MAX;
  auto* bytes = static_cast<unsigned char*>(buf);
  for (auto [lo, hi] : ranges) {
    for (uintptr_t at = lo; at < hi; at += page - c.size) {
      size_t want = std::min<uintptr_t>(page, hi - at);
      if (fseeko(mem, static_cast<off_t>(at), SEEK_SET) != 0) break;
      size_t got = std::fread(bytes, 1, want, mem);
      if (got < c.size) break;
      for (size_t i = 0; i + c.size <= got; ++i) {
        if ((bytes[i] ^ kMask) != static_cast<unsigned char>(c.masked[0])) continue;
        size_t k = 1;
        while (k < c.size && (bytes[i + k] ^ kMask) == static_cast<unsigned char>(c.masked[k])) ++k;
        if (k == c.size) ++found;
      }
      if (want < page) break;
    }
  }
  std::fclose(mem);
  sodium_memzero(buf, page);
  munmap(buf, page);
  return found;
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
