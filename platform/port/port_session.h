// The ports of one run: the clock chosen from the kinds of its ports, the
// trace with its time origin and the dump's scopes, each port opened through
// its back end and wrapped in the traced port, and at the end the boards'
// write-back, the ports' release and the trace's close, each failure with
// its message on standard error.
#pragma once

#include <memory>
#include <string>

#include "platform/port/clock.h"
#include "platform/port/port.h"
#include "platform/port/port_lines.h"
#include "platform/port/trace.h"
#include "platform/port/vcd_writer.h"

namespace platform {

struct PortSessionSetup {
  const char* program = "";  // in the dump's header and the messages
  const BoardLines* board = &kPrinterLines;
  DeviceFactory simFactory;  // the program's simulated board, for sim:FILE
  const char* traceVariable = nullptr;
  const char* realtimeVariable = nullptr;
  // SMK's messages name the program and the printer port ("SMK: printer
  // port 2: ...", "SMK: trace: ..."); the bench tools' have their one port
  // ("romread: ...", "trace: ...").
  bool messagesNamePrinterPort = false;
  void (*beforeMessage)() = nullptr;  // SMK puts out its console first
  // The bench tools open the trace only once their port is open (openTrace
  // between openUntraced and adopt), so that a port that cannot be opened
  // leaves an old trace as it was; SMK opens it at begin, before any port.
  bool traceAfterPort = false;
};

class PortSession {
 public:
  PortSession() = default;
  PortSession(const PortSession&) = delete;
  PortSession& operator=(const PortSession&) = delete;

  // The clock, virtual when each of the `count` port names is of a
  // simulated back end, and the trace named by setup.traceVariable (unless
  // setup.traceAfterPort). False with `error` ("path: reason") when the
  // trace cannot be opened: no port may then be touched, and finish()
  // reports the run as failed.
  bool begin(const PortSessionSetup& setup, const std::string* names, int count,
             std::string& error);
  // The trace of a session begun with traceAfterPort; as begin.
  bool openTrace(std::string& error);
  // The dump's header: one scope for each printer port `numbers[i]`, named
  // `names[i]` in the comment.
  void describe(const int* numbers, const std::string* names, int count);

  // Opens `name` as printer port `number` (1..4) through its back end (a
  // line on standard error when the back end says what it chose), marks
  // the time origin and wraps it in the traced port. nullptr with `error`
  // ("name: reason") when it cannot be opened or claimed.
  Port* open(int number, const std::string& name, std::string& error);
  // Opens `name` through its back end as printer port `number` (with the
  // back end's line, as open), not yet traced: for adopt.
  std::unique_ptr<Port> openUntraced(int number, const std::string& name, std::string& error);
  // A port the program made itself (SMK's idle port), taken in the same way.
  Port* adopt(int number, std::unique_ptr<Port> port);
  Port* port(int number) const { return slot(number).port.get(); }
  // The simulated board of printer port `number`, or nullptr.
  Device* device(int number) const { return slot(number).device; }

  // Each simulated board writes back its memory, each port is released and
  // the trace closed (a run that opened no port leaves an old dump as it
  // was). False when any of it failed, or the trace could not be opened.
  bool finish();
  // The end of one job of a run that goes on (a round of SMK's watch): the
  // trace so far written out and synced, and the first failure since the
  // last call to write a board's memory or the trace in `error`, as finish()
  // would give it without the program's name ("sim: emu.bin: File too
  // large", "trace: t.vcd: No space left on device").
  // True when there was none.
  bool checkpoint(std::string& error);

  // The trace is closed as it stands, and an old dump left as it was: for a
  // run refused before its first access.
  void dropTrace() { trace_.abandon(); }

  Clock& clock() { return *clock_; }
  // Puts another clock in place and gives back the one there (for tests).
  std::unique_ptr<Clock> replaceClock(std::unique_ptr<Clock> clock) {
    clock_.swap(clock);
    return clock;
  }
  bool traceFailed() const { return traceFailed_; }

 private:
  struct Slot {
    std::unique_ptr<Port> port;
    Device* device = nullptr;
  };
  Slot& slot(int number) { return slots_[number - 1]; }
  const Slot& slot(int number) const { return slots_[number - 1]; }
  void message(const std::string& line);
  // A line about printer port `number`, named as the program names it.
  void portMessage(int number, const std::string& text);

  PortSessionSetup setup_;
  std::unique_ptr<Clock> clock_;
  Trace trace_;
  bool traceFailed_ = false;
  bool adopted_ = false;  // a port was taken: the dump has something to tell
  Slot slots_[kMaxTracedPorts];
};

}  // namespace platform
