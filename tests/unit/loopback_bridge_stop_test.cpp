// A stop must end serve() whenever it comes: before serve() is called, or while
// serve() is on its way into the accept loop (a SIGTERM right after the address
// line). A lost stop leaves parlivo-web running.
#include <chrono>
#include <future>

#include "bridge/loopback_bridge.h"
#include "test_app.h"

namespace {

// Runs serve() on its own thread after (or racing with) stop(); true when it
// returned in time. A serve() that missed the stop is stopped again so the test
// can end.
bool serve_ends(LoopbackBridge& bridge, bool stop_first) {
  if (stop_first) bridge.stop();
  auto served = std::async(std::launch::async, [&] { bridge.serve(); });
  if (!stop_first) bridge.stop();
  bool ended = served.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  if (!ended) {
    // Once the accept loop runs, the server's own stop reaches it.
    while (served.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) bridge.stop();
  }
  return ended;
}

TEST(LoopbackBridgeStop, StopBeforeServeEndsIt) {
  TestApp app;
  LoopbackBridge bridge(*app.state, nullptr);
  ASSERT_GT(bridge.bind(0), 0);
  EXPECT_TRUE(serve_ends(bridge, true));
}

// The race is narrow; many rounds make a lost stop show up.
TEST(LoopbackBridgeStop, StopRacingServeStartEndsIt) {
  TestApp app;
  for (int round = 0; round < 200; ++round) {
    LoopbackBridge bridge(*app.state, nullptr);
    ASSERT_GT(bridge.bind(0), 0);
    ASSERT_TRUE(serve_ends(bridge, false)) << "round " << round;
  }
}

}  // namespace
