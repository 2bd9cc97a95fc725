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
  std::snprintf(line, sizeof line, "SMK: printer port %d: %s: cannot %s: %s\n", number, fault.port,
                fault.access, std::strerror(fault.err));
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

void configurePorts(const char* list) {
  finishPorts();  // also closes the trace
  for (int i = 0; i < kPrinterPorts; ++i) {
    portTable.names[i].clear();
    portTable.triedOpen[i] = false;
    portTable.openError[i].clear();
    portTable.devices[i] = nullptr;
  }
  if (list) {
    std::string s = list;
    int i = 0;
    size_t start = 0;
    while (i < kPrinterPorts) {
      size_t comma = s.find(',', start);
      std::string entry =
          trimmed(s.substr(start, comma == std::string::npos ? comma : comma - start));
      if (entry != kNoneName) portTable.names[i] = entry;
      ++i;
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
  } else {
    // Like the BIOS, the ports found are listed from printer port 1 on.
    int i = 0;
    for (int n = 0; n < kPrinterPorts; ++n) {
      std::string path = "/dev/parport" + std::to_string(n);
      struct stat st;
      if (::stat(path.c_str(), &st) == 0) portTable.names[i++] = path;
    }
  }
  bool simulated = true;
  for (const std::string& name : portTable.names) {
    if (name.empty() || name == kIdleName) continue;
    if (!platform::portBackendFor(name).simulated) simulated = false;
  }
  portTable.clock = platform::makeClock(simulated, "SMK_REALTIME");
  portTable.portFailed = false;
  platform::setPortFaultHandler(onPortFault);
  portTable.lastWriteNs = 0;
  std::string error;
  portTable.traceFailed = !portTable.trace.openFromEnv("SMK_TRACE", error);
  if (portTable.traceFailed) {
    char line[400];
    std::snprintf(line, sizeof line, "SMK: trace: %s\n", error.c_str());
    noteOnStderr(line);
  }
  if (portTable.trace.isVcd()) {
    // One scope for each port of the table, whether or not the run uses it.
    platform::TraceSetup setup;
    setup.lines = &boards::kEmulatorLinkLines;
    std::string names[kPrinterPorts];
    for (int i = 0; i < kPrinterPorts; ++i) {
      if (portTable.names[i].empty()) continue;
      names[setup.portCount] = portTable.names[i];
      setup.ports[setup.portCount++] = i + 1;
    }
    setup.comment = platform::traceComment("SMK", setup, names, portTable.clock->isVirtual());
    portTable.trace.describe(setup);
  }
  portTable.configured = true;
}

void configurePorts() {
  configurePorts(std::getenv("SMK_PORTS"));
}

bool portListed(int number) {
  if (!portTable.configured) configurePorts();
  return number >= 1 && number <= kPrinterPorts && !portTable.names[number - 1].empty();
}

bool traceReady() {
  if (!portTable.configured) configurePorts();
  return !portTable.traceFailed;
}

platform::Clock& linkClock() {
  if (!portTable.configured) configurePorts();
  return *portTable.clock;
}

platform::Port* printerPort(int number, std::string& error) {
  if (!portListed(number)) {
    error = "no port";
    return nullptr;
  }
  if (portTable.traceFailed) {
    error = "no trace";  // no register access that the trace would miss
    return nullptr;
  }
  int i = number - 1;
  if (portTable.ports[i]) return portTable.ports[i].get();
  if (portTable.triedOpen[i]) {
    error = portTable.openError[i];
    return nullptr;
  }
  portTable.triedOpen[i] = true;
  platform::Clock& clock = linkClock();
  const std::string& name = portTable.names[i];
  std::unique_ptr<platform::Port> port;
  if (name == kIdleName) {
    port = std::make_unique<platform::SimPort>(std::make_unique<IdleDevice>(), clock);
  } else {
    platform::Device* made = nullptr;
    platform::DeviceFactory factory = [&made](const std::string& file, std::string& why) {
      auto device = devices::makeRomEmulator(file, why);
      made = device.get();
      return device;
    };
    platform::PortOpening how{clock, factory, boards::kEmulatorLinkLines};
    port = platform::openPort(name, how, portTable.openError[i]);
    if (!port) {
      error = portTable.openError[i];
      return nullptr;
    }
    portTable.devices[i] = made;
  }
  portTable.trace.markOrigin(clock.nowNs());
  if (portTable.trace.enabled())
    port = std::make_unique<platform::TracedPort>(std::move(port), portTable.trace, clock, number);
  portTable.ports[i] = std::move(port);
  return portTable.ports[i].get();
}

void writeLinkData(platform::Port& port, uint8_t value) {
  port.writeData(value);
  // The time the write took effect, so the wait after it can never end early.
  portTable.lastWriteNs = port.lastWriteDoneNs(*portTable.clock);
}

bool finishPorts() {
  bool ok = true;
  for (int i = 0; i < kPrinterPorts; ++i) {
    if (portTable.devices[i]) {
      std::string error;
      if (!portTable.devices[i]->finish(error)) {
        flushConsole();
        std::fprintf(stderr, "sim: %s\n", error.c_str());
        ok = false;
      }
    }
    portTable.devices[i] = nullptr;
    std::string error;
    if (portTable.ports[i] && !portTable.ports[i]->release(error)) {
      flushConsole();
      std::fprintf(stderr, "SMK: printer port %d: %s\n", i + 1, error.c_str());
      ok = false;
    }
    portTable.ports[i].reset();
    portTable.triedOpen[i] = false;
  }
  if (portTable.traceFailed) ok = false;
  portTable.traceFailed = false;
  std::string traceError;
  if (!portTable.trace.close(traceError)) {
    flushConsole();
    std::fprintf(stderr, "SMK: trace: %s\n", traceError.c_str());
    ok = false;
  }
  return ok;
}

}  // namespace smk
