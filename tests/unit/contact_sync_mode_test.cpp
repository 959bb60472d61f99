// The panel's mode change and the passes that run meanwhile: a pass records
// only its own outcome in the settings file, so a mode the user set while it
// ran stays set.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <future>
#include <optional>

#include "application/contact_sync/contact_sync_service.h"
#include "contact_sync_fixture.h"

namespace {

// Tells when a file of the settings folder was read (opened and closed
// without writing), the moment a pass has taken its copy of the settings.
class SettingsReads {
 public:
  explicit SettingsReads(const std::filesystem::path& folder) : fd_(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) {
    EXPECT_GE(fd_, 0);
    EXPECT_GE(::inotify_add_watch(fd_, folder.c_str(), IN_CLOSE_NOWRITE), 0);
  }
  ~SettingsReads() { ::close(fd_); }
  // Forgets the reads seen so far.
  void drain() {
    alignas(inotify_event) char buffer[4096];
    while (::read(fd_, buffer, sizeof buffer) > 0) {
    }
  }
  // Waits for the next read of `name`; false when none comes (a stuck pass).
  bool wait_for(const std::string& name) {
    alignas(inotify_event) char buffer[4096];
    for (;;) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 20'000) <= 0) return false;
      ssize_t n = ::read(fd_, buffer, sizeof buffer);
      for (ssize_t at = 0; at < n;) {
        auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
        if (e->len > 0 && name == e->name) return true;
        at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
      }
    }
  }

 private:
  int fd_;
};

TEST_F(ContactSyncTest, AModeChangedWhileAPassRunsOutlivesThePass) {
  enable("tarnello");  // live
  run();
  SettingsReads reads(root() / "settings");
  // Which pass the mode changes under: the user's "Sync now", the worker's
  // pass after a save, or none held (all three run freely side by side).
  enum class Held { User, Worker, None };
  const Held held_in[] = {Held::User, Held::Worker, Held::None};
  for (int round = 0; round < 30; ++round) {
    const Held held = held_in[round % 3];
    // Every other round switches back: both directions, under both passes.
    const std::string mode = round % 2 == 0 ? "manual" : "live";
    SCOPED_TRACE("round " + std::to_string(round) + " to " + mode);
    make(round);  // a save, which asks the worker for a pass
    reads.drain();
    std::function<void()> user_pass = [&] { app.ok("contact_sync_run", {{"automatic", false}}); };
    // What the worker's periodic task runs for the pass a save asked for.
    std::function<void()> worker_pass = [&] { contact_sync::run_requested_pass(*app.state); };

    std::future<void> first, second;
    {
      // A held pass reads the settings, then waits for the connection lock
      // taken here: the mode changes between its read and its end.
      std::unique_lock<std::mutex> db;
      if (held != Held::None) db = app.state->db.lock();
      first = std::async(std::launch::async, held == Held::Worker ? worker_pass : user_pass);
      if (held != Held::None && !reads.wait_for("parlivo.json")) {
        db.unlock();
        first.wait();
        FAIL() << "the pass never read the settings";
      }
      second = std::async(std::launch::async, held == Held::Worker ? user_pass : worker_pass);
      ojson st = app.ok("contact_sync_update", {{"input", {{"mode", mode}}}});
      EXPECT_EQ(st["mode"], mode);
    }
    first.get();
    second.get();
    EXPECT_EQ(prefs()["mode"], mode);
    EXPECT_EQ(app.ok("contact_sync_status")["mode"], mode);
    ASSERT_FALSE(HasFailure());
  }
  // The passes still recorded what is theirs.
  ojson last = prefs();
  EXPECT_TRUE(last["lastError"].is_null()) << last.dump();
  EXPECT_EQ(last["peerSignatures"]["tarnello"], "missing");
}

}  // namespace
