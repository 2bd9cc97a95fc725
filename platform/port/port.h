// The one way to the parallel-port registers: data (base), status (base+1),
// control (base+2). Values are the raw register values.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/port/clock.h"
#include "platform/port/trace.h"

namespace platform {

class Port {
 public:
  virtual ~Port() = default;
  virtual void writeData(uint8_t value) = 0;
  virtual uint8_t readStatus() = 0;
  virtual void writeControl(uint8_t value) = 0;
  // When the last data write took effect, on `clock`: a real port is done when
  // the call returns; a simulated board took it at the time it was given.
  virtual uint64_t lastWriteDoneNs(Clock& clock) { return clock.nowNs(); }
  // Tells the port that the program waits `ns` after its last access before
  // the next one (kIdleAfter: nothing follows that the program times, as an
  // operator's answer or the end of a job). A port that queues its writes
  // (a USB chip) makes a short wait itself, between the writes of its queue,
  // and returns true: the caller does not wait. Before a long wait or idle
  // time it sends its queue and returns false. A port that writes at once
  // returns false and does nothing. `mayLast` false: the lines must not
  // stay as they are much longer than `ns` (a board would take a long hold
  // of them for something else), so a queue does not end here.
  static constexpr uint64_t kIdleAfter = ~uint64_t{0};
  virtual bool waitFollows(uint64_t ns, bool mayLast = true) {
    (void)ns;
    (void)mayLast;
    return false;
  }
  // True once a register access has failed (reported through
  // reportPortFault): the port touches nothing more and a status read gives 0.
  virtual bool failed() const { return false; }
  // Gives the port back to the system at the end of the job. False, with
  // `error` set ("name: reason"), when the system refused.
  virtual bool release(std::string& error) {
    (void)error;
    return true;
  }
};

// A register access that failed on a real port.
struct PortFault {
  const char* port;    // the port's name
  const char* access;  // "write the data register", ...
  int err;             // the system's error
};
// The program's answer to a failed register access, set once at start-up:
// the bench tools stop the job; SMK ends a download job, and in its editor
// the download ends early (the port then does nothing more). Unset: the
// fault goes to standard error and the program ends with exit code 1.
using PortFaultHandler = void (*)(const PortFault& fault);
void setPortFaultHandler(PortFaultHandler handler);
// Called by the back ends.
void reportPortFault(const PortFault& fault);

// An outside board attached to a simulated port. It sees every register access
// with the time on the clock in use, so it can check settle times and pacing.
class Device {
 public:
  virtual ~Device() = default;
  virtual void writeData(uint8_t value, uint64_t nowNs) = 0;
  virtual uint8_t readStatus(uint64_t nowNs) = 0;
  virtual void writeControl(uint8_t value, uint64_t nowNs) = 0;
  // Called once when the program ends (normally, on an error stop or on
  // Ctrl-C): the board writes back its memory. Returns false with `error` set
  // when that fails.
  virtual bool finish(std::string& error) {
    (void)error;
    return true;
  }
  // A failure to write back the memory since the last call, for a run that
  // goes on after a download: false with `error` set, which finish() then
  // does not give again.
  virtual bool takeWriteError(std::string& error) {
    (void)error;
    return true;
  }

  // Where the lines of timing violations go: standard error unless replaced.
  using Reporter = std::function<void(const std::string& line)>;
  void setReporter(Reporter report) { report_ = std::move(report); }
  unsigned timingViolations() const { return violations_; }

 protected:
  // Counts a violation of the timing the program promises the board and
  // reports it as the line "sim: timing: " + what; past timingLineLimit_
  // lines it is only counted.
  void timingViolation(const char* what);
  // When lines were left out: one line with the count of all violations.
  void reportTimingTotal();
  unsigned timingLineLimit_ = ~0u;

 private:
  void emitLine(const std::string& line);

  Reporter report_;
  unsigned violations_ = 0;
};

// Makes the device for "sim:FILE"; returns nullptr with `error` set on failure.
using DeviceFactory =
    std::function<std::unique_ptr<Device>(const std::string& file, std::string& error)>;

class SimPort final : public Port {
 public:
  SimPort(std::unique_ptr<Device> device, Clock& clock)
      : device_(std::move(device)),
        clock_(clock),
        virtualClock_(dynamic_cast<VirtualClock*>(&clock)) {}
  // A download is hundreds of thousands of writes: these are defined in
  // port_sim.cpp, whose build the fuzz targets optimise.
  void writeData(uint8_t v) override;
  uint8_t readStatus() override;
  void writeControl(uint8_t v) override;
  uint64_t lastWriteDoneNs(Clock&) override;
  // On the virtual clock a short wait is the port's own: the clock moves on
  // to `ns` after the last data write, as a host wait would take it.
  bool waitFollows(uint64_t ns, bool mayLast = true) override;
  Device& device() { return *device_; }

 private:
  static constexpr uint64_t kOwnWaitMaxNs = 100000;  // the link's pacing, not a settle time

  std::unique_ptr<Device> device_;
  Clock& clock_;
  VirtualClock* virtualClock_;  // the same clock when it is the virtual one
  uint64_t lastWriteNs_ = 0;
};

// Appends every access of the inner port to the trace: the accesses that took
// place, so a trace ends where its port failed (a dump marks the failed one).
class TracedPort final : public Port {
 public:
  TracedPort(std::unique_ptr<Port> inner, Trace& trace, Clock& clock, int number)
      : inner_(std::move(inner)), trace_(trace), clock_(clock), number_(number) {}
  void writeData(uint8_t v) override;
  uint8_t readStatus() override;
  void writeControl(uint8_t v) override;
  uint64_t lastWriteDoneNs(Clock& clock) override { return inner_->lastWriteDoneNs(clock); }
  bool waitFollows(uint64_t ns, bool mayLast = true) override {
    return inner_->waitFollows(ns, mayLast);
  }
  bool failed() const override { return inner_->failed(); }
  bool release(std::string& error) override { return inner_->release(error); }

 private:
  void note(uint64_t t, Reg reg, bool write, uint8_t v);

  std::unique_ptr<Port> inner_;
  Trace& trace_;
  Clock& clock_;
  int number_;
  bool failureNoted_ = false;
};

}  // namespace platform
