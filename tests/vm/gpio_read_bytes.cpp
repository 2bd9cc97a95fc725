// Reads the first bytes of a memory through the EPROM adapter on a port, as
// romread does (the same protocol code, the real clock), without romread's
// dialogue and its whole k-octets: `gpio_read_bytes PORT COUNT TRACE` prints
// the bytes in hex on one line and appends every access to TRACE.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "boards/adapter_lines.h"
#include "platform/port/clock.h"
#include "platform/port/port_backends.h"
#include "platform/port/trace.h"
#include "romtools/common/adapter.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: gpio_read_bytes PORT COUNT TRACE\n");
    return 2;
  }
  platform::RealClock clock;
  platform::Trace trace;
  std::string error;
  if (!trace.open(argv[3], error)) {
    std::fprintf(stderr, "gpio_read_bytes: %s\n", error.c_str());
    return 1;
  }
  platform::DeviceFactory none;
  platform::PortOpening how{clock, none, boards::kAdapterLines};
  auto port = platform::openPort(argv[1], how, error);
  if (!port) {
    std::fprintf(stderr, "gpio_read_bytes: cannot open the port %s\n", error.c_str());
    return 1;
  }
  trace.markOrigin(clock.nowNs());
  platform::TracedPort traced(std::move(port), trace, clock, 1);
  romtools::Adapter adapter{&traced, &clock};
  romtools::beginRead(adapter);
  for (int i = 0, n = std::atoi(argv[2]); i < n; ++i)
    std::printf("%s%02X", i ? " " : "", romtools::readByte(adapter));
  std::printf("\n");
  return traced.release(error) && trace.close(error) ? 0 : 1;
}
