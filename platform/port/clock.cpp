/*
 * Waits on the host's clock by sleeping until just before the deadline and spinning through the
 * rest, and picks between that clock and the virtual one.
 */
#include "platform/port/clock.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/time/monotonic.h"

namespace platform {

namespace {

constexpr uint64_t kSpinMarginNs = 300000;  // last 0.3 ms of a wait is spun

}  // namespace

uint64_t RealClock::nowNs() {
  return monotonicNs();
}

void RealClock::sleepMs(unsigned ms) {
  waitUntilNs(monotonicNs() + uint64_t{ms} * kNsPerMs);
}

void RealClock::waitUntilNs(uint64_t deadline) {
  uint64_t now = monotonicNs();
  // A wait of 1 ms sleeps about 0.7 ms, then spins; one of 0.3 ms or less only spins.
  if (deadline > now + kSpinMarginNs) {
    uint64_t wake = deadline - kSpinMarginNs;
    timespec ts{};
    ts.tv_sec = time_t(wake / 1000000000u);
    ts.tv_nsec = long(wake % 1000000000u);
    // The wake time is absolute, so restarting after a signal does not lengthen the wait.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
  }
  while (monotonicNs() < deadline) {
  }
}

std::unique_ptr<Clock> makeClock(bool simulated, const char* realtimeVar) {
  const char* rt = realtimeVar ? std::getenv(realtimeVar) : nullptr;
  bool realtime = rt && std::strcmp(rt, "1") == 0;
  if (simulated && !realtime) return std::make_unique<VirtualClock>();
  return std::make_unique<RealClock>();
}

}  // namespace platform
