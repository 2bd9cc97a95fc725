// The printer-port table of SMK (what the BIOS keeps at 0040:0008 on a PC),
// filled from SMK_PORTS, and the clock and trace of the link.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/port/clock.h"
#include "platform/port/port.h"
#include "platform/port/trace.h"

namespace smk {

constexpr int kPrinterPorts = 4;

struct PortTable {
  bool configured;
  std::string names[kPrinterPorts];  // empty: no port (a BIOS word of 0)
  bool triedOpen[kPrinterPorts];
  std::string openError[kPrinterPorts];
  std::unique_ptr<platform::Port> ports[kPrinterPorts];
  platform::Device* devices[kPrinterPorts];  // simulated boards, for their write-back
  std::unique_ptr<platform::Clock> clock;
  platform::Trace trace;
  bool traceFailed;  // SMK_TRACE names a file that could not be opened
  bool portFailed;   // a register access failed: the download ends, exit code 3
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
