/*
 * Carries ports from begin() to finish(): begin() picks the clock, a back end opens the port, and
 * adopt() puts it in its slot, wrapped for tracing when the trace is on. A simulated port's device
 * is also noted in the slot, so that checkpoint() and finish() can reach it behind the wrapper.
 * begin() must come first, because opening and adopting use the clock and setup it stores.
 */
#include "platform/port/port_session.h"

#include <cstdio>

#include "platform/port/port_backends.h"

namespace platform {

bool PortSession::begin(const PortSessionSetup& setup, const std::string* names, int count,
                        std::string& error) {
  setup_ = setup;
  bool simulated = true;
  // One port that isn't simulated puts the whole session on the real clock; a count of 0 leaves it
  // simulated.
  for (int i = 0; i < count; ++i)
    if (!portBackendFor(names[i]).simulated) simulated = false;
  clock_ = makeClock(simulated, setup.realtimeVariable);
  adopted_ = false;
  traceFailed_ = false;
  return setup.traceAfterPort || openTrace(error);
}

bool PortSession::openTrace(std::string& error) {
  traceFailed_ = !trace_.openFromEnv(setup_.traceVariable, error);
  return !traceFailed_;
}

void PortSession::describe(const int* numbers, const std::string* names, int count) {
  if (!trace_.isVcd()) return;
  TraceSetup t;
  t.lines = setup_.board;
  for (int i = 0; i < count; ++i) t.ports[t.portCount++] = numbers[i];
  t.comment = traceComment(setup_.program, t, names, clock_->isVirtual());
  trace_.describe(t);
}

Port* PortSession::open(int number, const std::string& name, std::string& error) {
  std::unique_ptr<Port> port = openUntraced(number, name, error);
  if (!port) return nullptr;
  return adopt(number, std::move(port));
}

std::unique_ptr<Port> PortSession::openUntraced(int number, const std::string& name,
                                                std::string& error) {
  // The back end fills this through `how`; it is shown only if the open succeeds, since otherwise
  // `error` tells the story.
  std::string note;
  PortOpening how{*clock_, setup_.simFactory, *setup_.board, &note};
  std::unique_ptr<Port> port = openPort(name, how, error);
  if (port && !note.empty()) portMessage(number, note);
  return port;
}

Port* PortSession::adopt(int number, std::unique_ptr<Port> port) {
  Slot& s = slot(number);
  // The cast needs the bare port, so it comes before the wrapping below. The pointer doesn't own
  // the device, which lives as long as the port.
  auto* sim = dynamic_cast<SimPort*>(port.get());
  s.device = sim ? &sim->device() : nullptr;
  adopted_ = true;
  // Only the first call sets the origin, so a port adopted later shares the first one's time
  // scale.
  trace_.markOrigin(clock_->nowNs());
  if (trace_.enabled())
    port = std::make_unique<TracedPort>(std::move(port), trace_, *clock_, number);
  s.port = std::move(port);
  return s.port.get();
}

void PortSession::message(const std::string& line) {
  if (setup_.beforeMessage) setup_.beforeMessage();
  std::fprintf(stderr, "%s\n", line.c_str());
}

void PortSession::portMessage(int number, const std::string& text) {
  message(setup_.messagesNamePrinterPort ? std::string(setup_.program) + ": printer port " +
                                               std::to_string(number) + ": " + text
                                         : std::string(setup_.program) + ": " + text);
}

bool PortSession::checkpoint(std::string& error) {
  bool ok = true;
  // Boards after a failed one are still asked, but only the first failure reaches `error`.
  for (Slot& s : slots_) {
    std::string why;
    if (s.device && !s.device->takeWriteError(why) && ok) {
      error = "sim: " + why;
      ok = false;
    }
  }
  std::string why;
  if (!trace_.flush(why) && ok) {
    error = "trace: " + why;
    ok = false;
  }
  return ok;
}

bool PortSession::finish() {
  bool ok = true;
  for (int number = 1; number <= kMaxTracedPorts; ++number) {
    Slot& s = slot(number);
    std::string error;
    // The device must finish before the port is reset, which destroys it. A failure here doesn't
    // keep the other ports from being released.
    if (s.device && !s.device->finish(error)) {
      message("sim: " + error);
      ok = false;
    }
    s.device = nullptr;
    error.clear();
    if (s.port && !s.port->release(error)) {
      portMessage(number, error);
      ok = false;
    }
    s.port.reset();
  }
  if (traceFailed_) ok = false;
  traceFailed_ = false;
  std::string error;
  // Must precede close(), which would otherwise put an empty dump in place of the old one.
  if (!adopted_) trace_.abandon();
  adopted_ = false;
  if (!trace_.close(error)) {
    message(setup_.messagesNamePrinterPort ? std::string(setup_.program) + ": trace: " + error
                                           : "trace: " + error);
    ok = false;
  }
  return ok;
}

}  // namespace platform
