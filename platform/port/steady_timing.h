// Fewer holds of a timed link: while one lives, the process's memory is
// locked and it runs at the lowest real-time priority, each only where the
// system permits it (a refusal leaves that one off, without a word). The
// scheduler and the memory are given back as they were when it ends.
#pragma once

namespace platform {

class SteadyTiming {
 public:
  // Nothing is asked when `wanted` is false (a virtual clock has no holds).
  explicit SteadyTiming(bool wanted);
  ~SteadyTiming();
  SteadyTiming(const SteadyTiming&) = delete;
  SteadyTiming& operator=(const SteadyTiming&) = delete;

  bool memoryLocked() const { return locked_; }
  bool realTime() const { return realTime_; }

 private:
  bool locked_ = false;
  bool realTime_ = false;
  int oldPolicy_ = 0;
  int oldPriority_ = 0;
};

}  // namespace platform
