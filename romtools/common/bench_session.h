// What every bench tool sets up before its dialogue: the console, the port
// named by ROMTOOLS_PORT, its clock and the register trace.
#pragma once

#include <memory>
#include <string>

#include "platform/port/port_session.h"
#include "romtools/common/adapter.h"

namespace romtools {

constexpr const char* kPortVariable = "ROMTOOLS_PORT";
constexpr const char* kTraceVariable = "ROMTOOLS_TRACE";
constexpr const char* kRealtimeVariable = "ROMTOOLS_REALTIME";
constexpr const char* kDefaultPort = "/dev/parport0";  // the PC's first printer port
constexpr int kTracePortNumber = 1;

struct BenchSession {
  platform::PortSession ports;
  Adapter adapter;
  std::string portName;
};

// What --help says of a tool.
struct ToolInfo {
  const char* name;
  const char* summary;  // what the tool does, a few lines ending in a line break
};

// Answers --help and --version, or refuses any other argument (exit code 2),
// before anything else; otherwise opens the console, the trace and the port,
// runs the tool's dialogue and returns the exit code. A port or trace that
// cannot be opened is reported on standard error with its name and the
// reason, and gives exit code 1.
int runTool(const ToolInfo& tool, int argc, char** argv, void (*dialogue)(Adapter&));

// The ROM image text file that the dialogue names is neither the trace nor
// the simulated memory: when it is, the tool stops (exit code 1) with a line
// on standard error naming both, before the file is opened, and the trace
// is dropped, so that nothing is written to the file.
void refuseRomFileClash(const std::string& romFile);

// A register access of the port that fails stops the tool through the error
// stop, with the system's error as runtime error number; the port's name,
// the access and the reason go to standard error first ("TOOL: port NAME:
// cannot ACCESS: REASON"). Installed by runTool.
void installPortFaultStop(const char* toolName);

}  // namespace romtools
