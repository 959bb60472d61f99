/*
 * Wall-clock milliseconds since the Unix epoch, following any change to the system time.
 */
#include "common/clock.h"

#include <chrono>

int64_t SystemClock::now_ms() const {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}
