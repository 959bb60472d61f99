#pragma once
#include <atomic>
#include <chrono>
#include <thread>

#include "commands/command_context.h"

namespace bench {

// What a person saving contacts saw while some other work ran.
struct SaveProbeResult {
  int saves = 0;
  double longest_ms = 0;  // the longest create_contact call, from call to answer
};

// Calls create_contact through the command gate every `every` on a thread of
// its own, from construction until stop(), as a person adding contacts while a
// long write runs would. Each call gets a distinct name, e-mail and phone.
class SaveProbe {
 public:
  explicit SaveProbe(CommandContext& ctx, std::chrono::milliseconds every = std::chrono::milliseconds(100));
  ~SaveProbe();
  SaveProbeResult stop();

 private:
  CommandContext& ctx_;
  std::chrono::milliseconds every_;
  std::atomic<bool> done_{false};
  SaveProbeResult result_;
  std::thread thread_;
};

// Takes the writer with nothing to do every millisecond on a thread of its own
// until stop(): the longest wait is about the longest single hold of the
// writer by anything else.
class HoldProbe {
 public:
  explicit HoldProbe(AppState& state);
  ~HoldProbe();
  double stop();  // the longest wait, in ms

 private:
  AppState& state_;
  std::atomic<bool> done_{false};
  double longest_ms_ = 0;
  std::thread thread_;
};

}  // namespace bench
