// The threads that run commands: they finish what was queued, refuse what
// comes after the shutdown began, and are joined.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "app/command_executor.h"
#include "bridge/loopback_bridge.h"
#include "common/executor.h"
#include "fakes/test_app.h"

namespace {

// A one-shot latch: wait blocks until open has been called, and since open_ is never reset, every
// later wait returns at once.
class Gate {
 public:
  void open() {
    {
      // The flag is set under the mutex so a waiter that has checked open_ but not yet slept
      // cannot miss the change.
      std::lock_guard lock(m_);
      open_ = true;
    }
    cv_.notify_all();
  }
  void wait() {
    std::unique_lock lock(m_);
    cv_.wait(lock, [&] { return open_; });
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool open_ = false;
};

// With one thread, task 0 holds the only worker until release opens, so tasks 1 to 3 are still
// queued when close runs; they must still run in order, while task 99, submitted after the close,
// never runs.
TEST(Executor, ShutdownFinishesQueuedTasksRefusesLaterOnesAndJoins) {
  Executor ex(1);
  Gate started, release;
  std::vector<int> ran;
  std::mutex ran_mutex;
  auto record = [&](int n) {
    std::lock_guard lock(ran_mutex);
    ran.push_back(n);
  };
  ASSERT_TRUE(ex.submit([&] {
    started.open();
    release.wait();
    record(0);
  }));
  for (int i = 1; i <= 3; ++i) ASSERT_TRUE(ex.submit([&, i] { record(i); }));
  // Waiting here makes sure task 0 is running, not merely queued, before close is called.
  started.wait();
  ex.close();
  EXPECT_FALSE(ex.submit([&] { record(99); })) << "a task after the close is refused";
  EXPECT_FALSE(ex.drained());
  std::atomic<bool> joined{false};
  // shutdown blocks until the queue empties and the thread is joined, so it runs on another thread
  // while this one opens release.
  std::thread stopper([&] {
    ex.shutdown();
    joined = true;
  });
  release.open();
  stopper.join();
  EXPECT_TRUE(joined);
  EXPECT_TRUE(ex.drained());
  EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 3}));
  ex.shutdown();  // a second call returns at once
}

// With nothing queued, the close callback must still fire once; with five tasks on two threads, it
// must fire once and only after all five have counted.
TEST(Executor, DrainedIsSignalledOnceWhenTheLastTaskEnds) {
  struct Case {
    const char* name;
    int tasks;
  };
  for (Case c : {Case{"nothing queued", 0}, Case{"tasks queued", 5}}) {
    SCOPED_TRACE(c.name);
    Executor ex(2);
    Gate release;
    std::atomic<int> done{0}, signals{0}, done_at_signal{-1};
    for (int i = 0; i < c.tasks; ++i) ex.submit([&] {
        release.wait();
        ++done;
      });
    Gate drained;
    ex.close([&] {
      done_at_signal = done.load();
      ++signals;
      drained.open();
    });
    release.open();
    drained.wait();
    ex.shutdown();
    EXPECT_EQ(signals.load(), 1);
    EXPECT_EQ(done_at_signal.load(), c.tasks);
  }
}

// One task throws a std::exception and one throws a bare int; the third task running on the single
// worker shows the thread survived both.
TEST(Executor, AThrowingTaskLeavesItsThreadForTheNext) {
  Executor ex(1);
  std::atomic<bool> next_ran{false};
  ex.submit([] { throw std::runtime_error("boom"); });
  ex.submit([] { throw 42; });
  ex.submit([&] { next_ran = true; });
  ex.shutdown();
  EXPECT_TRUE(next_ran);
}

// The first argument of submit picks one of the two lanes; the drain callback must see both lanes'
// tasks finished.
TEST(CommandExecutor, BothLanesFinishBeforeTheDrainSignal) {
  CommandExecutor ex(1, 1);
  Gate release;
  std::atomic<int> done{0};
  ASSERT_TRUE(ex.submit(false, [&] {
    release.wait();
    ++done;
  }));
  ASSERT_TRUE(ex.submit(true, [&] {
    release.wait();
    ++done;
  }));
  Gate drained;
  std::atomic<int> at_signal{-1};
  ex.close([&] {
    at_signal = done.load();
    drained.open();
  });
  // After close, both lanes refuse new work.
  EXPECT_FALSE(ex.submit(false, [] {}));
  EXPECT_FALSE(ex.submit(true, [] {}));
  release.open();
  drained.wait();
  EXPECT_EQ(at_signal.load(), 2);
  EXPECT_TRUE(ex.drained());
  ex.shutdown();
}

// The loopback bridge runs commands on the executor; once it is stopping, a
// call is answered (not dropped) and changes nothing.
TEST(CommandExecutor, TheBridgeAnswersThroughTheExecutorAndRefusesCleanlyAfterTheClose) {
  TestApp app;
  CommandExecutor commands;
  LoopbackBridge bridge(*app.state, nullptr, &commands);
  // Binding port 0 lets the system choose a free port, which bind returns.
  int port = bridge.bind(0);
  ASSERT_GT(port, 0);
  std::thread server([&] { bridge.serve(); });
  httplib::Client client("127.0.0.1", port);
  // Every request carries the bridge's token as a bearer credential.
  client.set_default_headers({{"Authorization", "Bearer " + bridge.token()}});
  auto create = [&] {
    return client.Post("/invoke/create_contact",
                       R"({"input":{"firstName":"Ana","lastName":"Lee","displayName":"","email":"",)"
                       R"("phone":"+60123456789","lifetimeValueMinor":0,"currencyCode":"MYR","consentState":"unknown"}})",
                       "application/json");
  };

  auto created = create();
  ASSERT_TRUE(created);
  EXPECT_EQ(created->status, 200) << created->body;
  auto listed = client.Post("/invoke/list_contacts", R"({"query":{"page":1,"pageSize":10}})", "application/json");
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->status, 200);
  EXPECT_EQ(ojson::parse(listed->body)["total"], 1);

  // After close the same create call is still answered, with status 400 and the shutting-down
  // text, and the contact count stays at 1.
  commands.close();
  auto refused = create();
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 400);
  EXPECT_EQ(refused->body, kShuttingDownText);
  EXPECT_EQ(app.count("SELECT count(*) FROM contacts"), 1);

  // The bridge is stopped and its server thread joined before the executor shuts down.
  bridge.stop();
  server.join();
  commands.shutdown();
}

}  // namespace
