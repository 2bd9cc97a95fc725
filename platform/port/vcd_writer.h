// Value Change Dump of parallel-port register accesses: one scope per port,
// one 1-bit wire per connector signal. Streams: the memory it uses does not
// grow with the length of the run.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/port/port_lines.h"

namespace platform {

constexpr int kMaxTracedPorts = 4;

// The latest access time a dump holds: its nanosecond ticks, and the ticks
// that spread accesses of one microsecond, stay far within 64 bits.
constexpr uint64_t kLatestDumpUs = UINT64_MAX / 1000 / 2;

// What the header says and which ports get a scope.
struct TraceSetup {
  std::string comment;  // program, ports, clock
  const BoardLines* lines = &kPrinterLines;
  int portCount = 0;
  int ports[kMaxTracedPorts] = {};  // printer port numbers 1..4, in order
};

// The header comment of a program's own dump, e.g.
// "romread (rombench 1.0.0): printer port 1 sim:eprom.bin; virtual clock".
// `portNames` holds one name per port of `setup`.
std::string traceComment(const char* program, const TraceSetup& setup, const std::string* portNames,
                         bool virtualClock);

class VcdWriter {
 public:
  // Writes the header. False when a write failed (errno tells why).
  bool begin(std::FILE* out, const TraceSetup& setup);
  // One register access at `us` microseconds. Accesses that fall on the same
  // tick are spread by a quarter microsecond each, in order. An access of a
  // port without a scope is left out.
  bool record(uint64_t us, int port, Reg reg, bool write, uint8_t value);
  // An access that failed: a comment at its time, where the lines stop.
  bool recordFailure(uint64_t us, int port, Reg reg);
  // A time stamp after the last change (at the next whole microsecond), so
  // that readers show the last values, also when they resample the dump.
  bool finish();

 private:
  int slotOf(int port) const;
  bool change(int slot, int first, int count, int bits, int& old);
  bool stamp(uint64_t tick);
  uint64_t tickFor(uint64_t us);

  std::FILE* out_ = nullptr;
  int ports_[kMaxTracedPorts] = {};
  int portCount_ = 0;
  int values_[kMaxTracedPorts][3] = {};  // data, status, control; -1 unknown
  uint64_t lastTick_ = 0;                // tick of the last access
  bool anyAccess_ = false;
  uint64_t stamp_ = 0;  // last time stamp written
};

}  // namespace platform
