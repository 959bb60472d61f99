/*
 * Two background probes that measure how other work holds up the database writer. SaveProbe
 * repeatedly creates a contact through invoke_command, counting successful calls and keeping the
 * slowest. HoldProbe repeatedly enters state_.db.with with an empty body and keeps the slowest
 * entry. Both run from construction until stop(), which sets done_ and joins, so the results are
 * returned only after the thread has ended; the destructors call stop().
 */
#include "support/save_probe.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "commands/registry.h"

namespace bench {
namespace {
using Steady = std::chrono::steady_clock;
double ms_since(Steady::time_point t0) { return std::chrono::duration<double, std::milli>(Steady::now() - t0).count(); }
std::atomic<int> g_probe_saves{0};  // distinct phones across probes of one process
}  // namespace

SaveProbe::SaveProbe(CommandContext& ctx, std::chrono::milliseconds every) : ctx_(ctx), every_(every) {
  thread_ = std::thread([this] {
    while (!done_.load()) {
      const int n = ++g_probe_saves;
      Invoke inv;
      inv.command = "create_contact";
      inv.args = {{"input",
                   {{"firstName", "Probe"},
                    {"lastName", "Saver " + std::to_string(n)},
                    {"displayName", ""},
                    {"email", "probe" + std::to_string(n) + "@example.com"},
                    // An Australian mobile number: the generated books use no +61 number.
                    {"phone", "+614" + std::to_string(10000000 + n)},
                    {"lifetimeValueMinor", 0},
                    {"currencyCode", "MYR"},
                    {"consentState", "unknown"}}}};
      const auto t0 = Steady::now();
      CommandOutcome out = invoke_command(ctx_, inv);
      const double ms = ms_since(t0);
      if (!out.is_ok()) {
        std::fprintf(stderr, "probe create_contact failed: %s%s\n", out.value.dump().c_str(), out.text.c_str());
        // A failed save ends the whole process instead of being counted.
        std::abort();
      }
      ++result_.saves;
      result_.longest_ms = std::max(result_.longest_ms, ms);
      // The next call is due every_ after this one began, so a call longer than every_ is followed
      // at once; polling done_ every 5 ms lets stop() return without waiting out the interval.
      const auto next = t0 + every_;
      while (!done_.load() && Steady::now() < next) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
}

SaveProbe::~SaveProbe() { (void)stop(); }

SaveProbeResult SaveProbe::stop() {
  done_ = true;
  if (thread_.joinable()) thread_.join();
  return result_;
}

HoldProbe::HoldProbe(AppState& state) : state_(state) {
  thread_ = std::thread([this] {
    while (!done_.load()) {
      const auto t0 = Steady::now();
      (void)state_.db.with([](Connection&) {});
      longest_ms_ = std::max(longest_ms_, ms_since(t0));
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
}

HoldProbe::~HoldProbe() { (void)stop(); }

double HoldProbe::stop() {
  done_ = true;
  if (thread_.joinable()) thread_.join();
  return longest_ms_;
}

}  // namespace bench
