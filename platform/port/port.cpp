/*
 * Holds the bookkeeping around port accesses: counting and reporting a device's timing violations,
 * tracing, and the program-wide answer to a failed access. TracedPort makes the access first and
 * then asks the inner port whether it has failed, which decides what goes into the trace.
 */
#include "platform/port/port.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/files/quoted_name.h"
#include "platform/terminal/progress_line.h"

namespace platform {

void Device::timingViolation(const char* what) {
  // Counted before the test, so with a limit of 2 the third violation prints nothing but is still
  // in the total.
  if (++violations_ > timingLineLimit_) return;
  emitLine(std::string("sim: timing: ") + what);
}

void Device::reportTimingTotal() {
  if (violations_ <= timingLineLimit_) return;
  char line[64];
  std::snprintf(line, sizeof line, "sim: timing: %u violations in all", violations_);
  emitLine(line);
}

void Device::emitLine(const std::string& line) {
  progressErase();  // the line must not land inside the status line
  if (report_)
    report_(line);
  else
    std::fprintf(stderr, "%s\n", line.c_str());
}

void TracedPort::note(uint64_t t, Reg reg, bool write, uint8_t v) {
  if (!inner_->failed()) {
    trace_.record(t, number_, reg, write, v);
  } else if (!failureNoted_) {
    failureNoted_ = true;
    trace_.recordFailure(t, number_, reg);
  }
}

void TracedPort::writeData(uint8_t v) {
  // Taken before the access, so the trace holds the time it began, without its own duration.
  uint64_t t = clock_.nowNs();
  inner_->writeData(v);
  note(t, Reg::Data, true, v);
}

uint8_t TracedPort::readStatus() {
  uint64_t t = clock_.nowNs();
  uint8_t v = inner_->readStatus();
  note(t, Reg::Status, false, v);
  return v;
}

void TracedPort::writeControl(uint8_t v) {
  uint64_t t = clock_.nowNs();
  inner_->writeControl(v);
  note(t, Reg::Control, true, v);
}

namespace {
PortFaultHandler faultHandler = nullptr;
}  // namespace

void setPortFaultHandler(PortFaultHandler handler) {
  faultHandler = handler;
}

void reportPortFault(const PortFault& fault) {
  // A handler may return, and then so does this call; without one, the program ends here.
  if (faultHandler) {
    faultHandler(fault);
    return;
  }
  std::fprintf(stderr, "%s: cannot %s: %s\n", shownName(fault.port).c_str(), fault.access,
               std::strerror(fault.err));
  std::exit(1);
}

}  // namespace platform
