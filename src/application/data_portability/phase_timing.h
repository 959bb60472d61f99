#pragma once
// Where a backup or a restore spends its time. The application sets no
// observer and pays one relaxed load per phase; a benchmark sets one to see
// the phases of a run.
#include <chrono>

namespace portability {

using PhaseObserver = void (*)(const char* phase, double wall_ms);
void set_phase_observer(PhaseObserver observer);

// Reports the time since construction or the previous lap under each name.
class PhaseTimer {
 public:
  PhaseTimer();
  void lap(const char* phase);

 private:
  std::chrono::steady_clock::time_point last_;
};

}  // namespace portability
