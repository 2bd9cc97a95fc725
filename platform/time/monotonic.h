// The host's monotonic clock, which no change of the wall time moves.
#pragma once

#include <cstdint>
#include <ctime>

namespace platform {

constexpr uint64_t kNsPerMs = 1000000u;

// Nanoseconds of CLOCK_MONOTONIC; only differences are meaningful.
inline uint64_t monotonicNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 1000000000u + uint64_t(ts.tv_nsec);
}

}  // namespace platform
