#include "emuhost/core/ports.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "boards/emulator_link_lines.h"
#include "devices/rom_emulator.h"
#include "emuhost/core/download.h"
#include "emuhost/core/program_exit.h"
#include "emuhost/core/run_state.h"
#include "emuhost/smktext/text.h"
#include "platform/files/quoted_name.h"
#include "platform/port/port_backends.h"

namespace smk {

PortTable portTable;

namespace {

constexpr const char* kIdleName = "idle";
constexpr const char* kNoneName = "none";

// A port with nothing attached: its status lines never change.
class IdleDevice final : public platform::Device {
 public:
  void writeData(uint8_t, uint64_t) override {}
  uint8_t readStatus(uint64_t) override { return 0x7F; }  // BUSY low, shown inverted as bit 7 = 0
  void writeControl(uint8_t, uint64_t) override {}
};

// A register access failed: its message names the printer port, the port
// and the system's reason. A download job ends here with exit code 3; in the
// editor the download ends early, the edits stay and the run ends with
// exit code 3.
void onPortFault(const platform::PortFault& fault) {
  int number = 0;
  for (int i = 0; i < kPrinterPorts && number == 0; ++i)
    if (portTable.names[i] == fault.port) number = i + 1;
  char line[512];
  std::snprintf(line, sizeof line, "SMK: printer port %d: %s: cannot %s: %s\n", number,
                platform::shownName(fault.port).c_str(), fault.access, std::strerror(fault.err));
  noteOnStderr(line);
  portTable.portFailed = true;
  if (!run.editorActive) exitProgram(kExitNoEmulator);
}

std::string trimmed(const std::string& s) {
  size_t a = s.find_first_not_of(" \t");
  if (a == std::string::npos) return "";
  size_t b = s.find_last_not_of(" \t");
  return s.substr(a, b - a + 1);
}

}  // namespace

void listPorts(const char* list, std::string names[kPrinterPorts]) {
  for (int i = 0; i < kPrinterPorts; ++i) names[i].clear();
  if (list) {
    std::string s = list;
    int i = 0;
    size_t start = 0;
    while (i < kPrinterPorts) {
      size_t comma = s.find(',', start);
      std::string entry =
          trimmed(s.substr(start, comma == std::string::npos ? comma : comma - start));
      if (entry != kNoneName) names[i] = entry;
      ++i;
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
  } else {
    // Like the BIOS, the ports found are listed from printer port 1 on.
    int i = 0;
    for (int n = 0; n < kPrinterPorts; ++n) {
      std::string path = "/dev/parport";
      path += std::to_string(n);
      struct stat st;
      if (::stat(path.c_str(), &st) == 0) names[i++] = path;
    }
  }
}

void configurePorts(const char* list) {
  finishPorts();  // also closes the trace
  for (int i = 0; i < kPrinterPorts; ++i) {
    portTable.triedOpen[i] = false;
    portTable.openError[i].clear();
  }
  listPorts(list, portTable.names);
  // The clock is virtual when every port with a board behind it is simulated.
  std::string boardPorts[kPrinterPorts];
  int boardPortCount = 0;
  for (const std::string& name : portTable.names)
    if (!name.empty() && name != kIdleName) boardPorts[boardPortCount++] = name;
  platform::PortSessionSetup setup;
  setup.program = "SMK";
  setup.board = &boards::kEmulatorLinkLines;
  setup.simFactory = devices::makeRomEmulator;
  setup.traceVariable = kTraceVariable;
  setup.realtimeVariable = "SMK_REALTIME";
  setup.messagesNamePrinterPort = true;
  setup.beforeMessage = flushConsole;
  portTable.portFailed = false;
  platform::setPortFaultHandler(onPortFault);
  portTable.lastWriteNs = 0;
  std::string error;
  if (!portTable.session.begin(setup, boardPorts, boardPortCount, error)) {
    char line[400];
    std::snprintf(line, sizeof line, "SMK: trace: %s\n", error.c_str());
    noteOnStderr(line);
  }
  // One scope for each port of the table, whether or not the run uses it.
  int numbers[kPrinterPorts];
  std::string listed[kPrinterPorts];
  int count = 0;
  for (int i = 0; i < kPrinterPorts; ++i) {
    if (portTable.names[i].empty()) continue;
    listed[count] = portTable.names[i];
    numbers[count++] = i + 1;
  }
  portTable.session.describe(numbers, listed, count);
  portTable.configured = true;
}

void configurePorts() {
  configurePorts(std::getenv(kPortsVariable));
}

bool portListed(int number) {
  if (!portTable.configured) configurePorts();
  return number >= 1 && number <= kPrinterPorts && !portTable.names[number - 1].empty();
}

bool traceReady() {
  if (!portTable.configured) configurePorts();
  return !portTable.session.traceFailed();
}

platform::Clock& linkClock() {
  if (!portTable.configured) configurePorts();
  return portTable.session.clock();
}

platform::Port* printerPort(int number, std::string& error) {
  if (!portListed(number)) {
    error = "no port";
    return nullptr;
  }
  platform::PortSession& session = portTable.session;
  if (session.traceFailed()) {
    error = "no trace";  // no register access that the trace would miss
    return nullptr;
  }
  int i = number - 1;
  if (platform::Port* open = session.port(number)) return open;
  if (portTable.triedOpen[i]) {
    error = portTable.openError[i];
    return nullptr;
  }
  portTable.triedOpen[i] = true;
  const std::string& name = portTable.names[i];
  if (name == kIdleName)
    return session.adopt(
        number, std::make_unique<platform::SimPort>(std::make_unique<IdleDevice>(), linkClock()));
  platform::Port* port = session.open(number, name, portTable.openError[i]);
  if (!port) error = portTable.openError[i];
  return port;
}

void writeLinkData(platform::Port& port, uint8_t value) {
  // The time the write took effect is kept, so the wait after it can never
  // end early.
  port.writeData(value);
  portTable.lastWriteNs = port.lastWriteDoneNs(portTable.session.clock());
}

bool finishPorts() {
  for (bool& tried : portTable.triedOpen) tried = false;
  return portTable.session.finish();
}

}  // namespace smk
