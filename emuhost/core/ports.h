// The printer-port table of SMK (what the BIOS keeps at 0040:0008 on a PC),
// filled from SMK_PORTS, and the clock and trace of the link.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/port/clock.h"
#include "platform/port/port.h"
#include "platform/port/port_session.h"

namespace smk {

constexpr int kPrinterPorts = 4;
constexpr const char* kPortsVariable = "SMK_PORTS";
constexpr const char* kTraceVariable = "SMK_TRACE";

struct PortTable {
  bool configured;
  std::string names[kPrinterPorts];  // empty: no port (a BIOS word of 0)
  bool triedOpen[kPrinterPorts];
  std::string openError[kPrinterPorts];
  platform::PortSession session;  // the clock, the trace and the ports opened
  bool portFailed;                // a register access failed: the download ends, exit code 3
  uint64_t lastWriteNs;
};
extern PortTable portTable;

// Fills the table from SMK_PORTS (or the /dev/parport0..3 that exist) and picks
// the clock (SMK_REALTIME) and trace (SMK_TRACE). Ports are opened when first
// used.
void configurePorts();
// The same from a given list of comma-separated entries, each "none", empty,
// "idle" or a port name of one of platform's back ends (port_backends.h);
// null means "unset".
void configurePorts(const char* list);

// The entries of a list as configurePorts takes it, one for each printer
// port ("" for none).
void listPorts(const char* list, std::string names[kPrinterPorts]);

// True when printer port `number` (1..4) has a port in the table.
bool portListed(int number);
// The port, opened on first use; nullptr with `error` set when it cannot be opened.
platform::Port* printerPort(int number, std::string& error);

// False when SMK_TRACE names a file that cannot be opened (its message has
// gone to standard error, held while the screen is taken over): no port may
// then be touched, and the run ends with exit code 1.
bool traceReady();

platform::Clock& linkClock();
// Data register write, remembering its time for portWait.
void writeLinkData(platform::Port& port, uint8_t value);

// Lets simulated boards write back their memory, gives the ports back and
// closes the trace. False when a board could not write its memory or the
// trace could not be opened or written.
bool finishPorts();

}  // namespace smk
