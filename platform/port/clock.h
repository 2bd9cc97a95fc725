// Time sources for port pacing: the host's monotonic clock, or a virtual
// clock that simulated boards run on.
#pragma once

#include <cstdint>
#include <memory>

namespace platform {

class Clock {
 public:
  virtual ~Clock() = default;
  // Nanoseconds on this clock; only differences are meaningful.
  virtual uint64_t nowNs() = 0;
  // Waits at least `ms` milliseconds, and as little more as the host allows.
  virtual void sleepMs(unsigned ms) = 0;
  // Waits until nowNs() >= deadline.
  virtual void waitUntilNs(uint64_t deadline) = 0;
  virtual bool isVirtual() const = 0;
};

// CLOCK_MONOTONIC: sleeps most of a wait, then spins to the deadline.
class RealClock final : public Clock {
 public:
  uint64_t nowNs() override;
  void sleepMs(unsigned ms) override;
  void waitUntilNs(uint64_t deadline) override;
  bool isVirtual() const override { return false; }
};

// Advances by each wait's length at once. Deadlines are rounded up to a whole
// microsecond, so that spacing seen in the microsecond trace is never below
// the spacing asked for.
class VirtualClock final : public Clock {
 public:
  uint64_t nowNs() override { return now_; }
  void sleepMs(unsigned ms) override { now_ += uint64_t{ms} * 1000000u; }
  void waitUntilNs(uint64_t deadline) override {
    uint64_t rounded = (deadline + 999u) / 1000u * 1000u;
    if (rounded > now_) now_ = rounded;
  }
  bool isVirtual() const override { return true; }

 private:
  uint64_t now_ = 0;
};

// Real clock unless the port is simulated and the environment variable
// `realtimeVar` is not "1".
std::unique_ptr<Clock> makeClock(bool simulated, const char* realtimeVar);

}  // namespace platform
