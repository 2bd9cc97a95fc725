// Not a fuzz target: a signed overflow on every input, so that the smoke run
// can see that undefined behaviour ends a run with a failure.
#include <climits>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t*, size_t size) {
  volatile int top = INT_MAX;
  volatile int step = int(size);
  int sum = top + step;
  return sum == 0 ? 1 : 0;
}
