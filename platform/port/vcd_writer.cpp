#include "platform/port/vcd_writer.h"

#include "platform/program/version.h"

namespace platform {

namespace {

constexpr uint64_t kTicksPerUs = 1000;  // the dump counts nanoseconds
// Four accesses of one microsecond (a programming pulse's end and the next
// one's start) keep their own samples in a reader that resamples at 4 MHz.
constexpr uint64_t kSpreadTicks = 250;
constexpr char kFirstCode = '!';        // wire codes are single printable characters

char wireCode(int slot, int signal) {
  return char(kFirstCode + slot * kSignalsPerPort + signal);
}

}  // namespace

std::string traceComment(const char* program, const TraceSetup& setup, const std::string* portNames,
                         bool virtualClock) {
  std::string c = std::string(program) + " (" + kKitName + " " + kKitVersion + "):";
  for (int s = 0; s < setup.portCount; ++s)
    c += " printer port " + std::to_string(setup.ports[s]) + " " + portNames[s] + ";";
  return c + (virtualClock ? " virtual clock" : " real clock");
}

bool VcdWriter::begin(std::FILE* out, const TraceSetup& setup) {
  out_ = out;
  portCount_ = setup.portCount;
  anyAccess_ = false;
  stamp_ = 0;
  bool ok = std::fprintf(out_, "$comment\n  %s\n$end\n$timescale 1 ns $end\n",
                         setup.comment.c_str()) >= 0;
  for (int s = 0; s < portCount_; ++s) {
    ports_[s] = setup.ports[s];
    for (int& v : values_[s]) v = -1;
    ok = std::fprintf(out_, "$scope module lpt%d $end\n", ports_[s]) >= 0 && ok;
    // Readers such as sigrok's take a wire by its own name and leave the
    // scope out: the wires of a dump of several ports begin with their port.
    char prefix[8] = "";
    if (portCount_ > 1) std::snprintf(prefix, sizeof prefix, "lpt%d_", ports_[s]);
    for (int signal = 0; signal < kSignalsPerPort; ++signal) {
      char name[kWireNameSize];
      wireName(setup.lines->lines[signal], name);
      bool wrote =
          std::fprintf(out_, "$var wire 1 %c %s%s $end\n", wireCode(s, signal), prefix, name) >= 0;
      ok = wrote && ok;
    }
    ok = std::fputs("$upscope $end\n", out_) >= 0 && ok;
  }
  ok = std::fputs("$enddefinitions $end\n#0\n$dumpvars\n", out_) >= 0 && ok;
  for (int s = 0; s < portCount_; ++s) {
    for (int signal = 0; signal < kSignalsPerPort; ++signal)
      ok = std::fprintf(out_, "x%c\n", wireCode(s, signal)) >= 0 && ok;
  }
  return std::fputs("$end\n", out_) >= 0 && ok;
}

int VcdWriter::slotOf(int port) const {
  for (int s = 0; s < portCount_; ++s)
    if (ports_[s] == port) return s;
  return -1;
}

bool VcdWriter::stamp(uint64_t tick) {
  if (tick == stamp_) return true;
  stamp_ = tick;
  return std::fprintf(out_, "#%llu\n", static_cast<unsigned long long>(tick)) >= 0;
}

// Writes the wires first..first+count-1 whose bit changed from `old`.
bool VcdWriter::change(int slot, int first, int count, int bits, int& old) {
  bool ok = true;
  for (int i = 0; i < count; ++i) {
    int bit = (bits >> i) & 1;
    if (old >= 0 && ((old >> i) & 1) == bit) continue;
    ok = stamp(lastTick_) && ok;
    ok = std::fprintf(out_, "%d%c\n", bit, wireCode(slot, first + i)) >= 0 && ok;
  }
  old = bits;
  return ok;
}

// Accesses of the same microsecond are spread by a quarter microsecond each,
// in order.
uint64_t VcdWriter::tickFor(uint64_t us) {
  uint64_t tick = us * kTicksPerUs;
  if (anyAccess_ && tick <= lastTick_) tick = lastTick_ + kSpreadTicks;
  lastTick_ = tick;
  anyAccess_ = true;
  return tick;
}

bool VcdWriter::recordFailure(uint64_t us, int port, Reg reg) {
  const char* what = reg == Reg::Data     ? "data write"
                     : reg == Reg::Status ? "status read"
                                          : "control write";
  bool ok = stamp(tickFor(us));
  return std::fprintf(out_, "$comment lpt%d: %s failed, the port is given up $end\n", port, what) >=
             0 &&
         ok;
}

bool VcdWriter::record(uint64_t us, int port, Reg reg, bool write, uint8_t value) {
  (void)write;  // data and control are written, status is read
  tickFor(us);
  int slot = slotOf(port);
  if (slot < 0) return true;
  int* v = values_[slot];
  switch (reg) {
    case Reg::Data:
      return change(slot, 0, kDataPins, value, v[0]);
    case Reg::Status:
      return change(slot, kDataPins, kStatusPins, value >> kFirstStatusBit, v[1]);
    case Reg::Control:
      return change(slot, kDataPins + kStatusPins, kControlPins, value & 0x0F, v[2]);
  }
  return true;
}

bool VcdWriter::finish() {
  if (!anyAccess_) return true;
  // The next whole microsecond: a reader that resamples the dump (down to
  // 1 MHz) still has a sample after the last change.
  return stamp((lastTick_ / kTicksPerUs + 1) * kTicksPerUs);
}

}  // namespace platform
