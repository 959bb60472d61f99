/*
 * Process-wide timing hook: set_phase_observer stores one function pointer, and each PhaseTimer
 * lap sends it the milliseconds since its last reported lap.
 */
#include "application/data_portability/phase_timing.h"

#include <atomic>

namespace portability {

namespace {
std::atomic<PhaseObserver> g_observer{nullptr};
}

void set_phase_observer(PhaseObserver observer) { g_observer.store(observer, std::memory_order_relaxed); }

PhaseTimer::PhaseTimer() : last_(std::chrono::steady_clock::now()) {}

void PhaseTimer::lap(const char* phase) {
  PhaseObserver observer = g_observer.load(std::memory_order_relaxed);
  // With no observer, last_ is not moved, so the next reported lap also covers the unreported
  // time.
  if (!observer) return;
  const auto now = std::chrono::steady_clock::now();
  observer(phase, std::chrono::duration<double, std::milli>(now - last_).count());
  last_ = now;
}

}  // namespace portability
