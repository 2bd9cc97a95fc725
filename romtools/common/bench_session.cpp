#include "romtools/common/bench_session.h"

#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <vector>

#include "devices/eprom_adapter.h"
#include "platform/files/quoted_name.h"
#include "platform/files/same_file.h"
#include "platform/port/port_backends.h"
#include "platform/port/port_session.h"
#include "platform/program/program_info.h"
#include "platform/signals/deadly_signals.h"
#include "platform/terminal/progress_line.h"
#include "romtools/common/console.h"
#include "romtools/common/error_stop.h"
#include "romtools/common/job_progress.h"

namespace romtools {

namespace {

BenchSession* current = nullptr;
const char* faultToolName = "";

void stopOnPortFault(const platform::PortFault& fault) {
  std::fprintf(stderr, "%s: port %s: cannot %s: %s\n", faultToolName,
               platform::shownName(fault.port).c_str(), fault.access, std::strerror(fault.err));
  stopWithError(errorNumberFor(fault.err));
}

constexpr const char* kUsageBefore = "Usage: ";
constexpr const char* kUsageAfter = " [--help | --version]\n";
constexpr const char* kHelpMiddle =
    "\nThe tool takes no other arguments: it asks for sizes and file names on\n"
    "the terminal, in French, and waits for Enter before each step at the board.\n"
    "\n"
    "Environment:\n"
    "  ROMTOOLS_PORT      the adapter's port: ";
// After the port forms of the back-end table.
constexpr const char* kHelpTail =
    "\n"
    "                     (unset: /dev/parport0)\n"
    "  ROMTOOLS_TRACE     a file that receives one line per register access, or a\n"
    "                     Value Change Dump of the port lines when it ends in .vcd\n"
    "  ROMTOOLS_REALTIME  1: real waits on a simulated port\n"
    "  ROMTOOLS_PROGRESS  1: a status line on standard error, when it is a terminal,\n"
    "                     while the memory is read or programmed\n"
    "\n";
constexpr const char* kSeeBefore = "See ";
constexpr const char* kSeeAfter = "(1) and rombench(7).\n";
constexpr const char* kStrayBefore = ": unexpected argument '";
constexpr const char* kStrayAfter = "'\n";
constexpr const char* kStrayHint = "The tool asks for its sizes and file names; try '";
constexpr const char* kStrayHintAfter = " --help'.\n";

bool printHelp(const ToolInfo& tool) {
  std::string forms = platform::portFormsText();
  const char* const texts[] = {kUsageBefore,  tool.name, kUsageAfter, tool.summary, kHelpMiddle,
                               forms.c_str(), kHelpTail, kSeeBefore,  tool.name,    kSeeAfter};
  return platform::writeInfo(tool.name, texts, int(std::size(texts)));
}

void printStray(const ToolInfo& tool, const char* stray) {
  std::fprintf(stderr, "%s%s%s%s%s%s%s%s%s%s", tool.name, kStrayBefore, stray, kStrayAfter,
               kUsageBefore, tool.name, kUsageAfter, kStrayHint, tool.name, kStrayHintAfter);
}

// The exit code when the command line asks for no dialogue, -1 otherwise.
int answerArguments(const ToolInfo& tool, int argc, char** argv) {
  platform::ArgumentCheck check = platform::checkInfoArguments(argc, argv);
  switch (check.request) {
    case platform::InfoRequest::None:
      return -1;
    case platform::InfoRequest::Help:
      return printHelp(tool) ? 0 : kExitRefused;
    case platform::InfoRequest::Version:
      return platform::printVersion(tool.name) ? 0 : kExitRefused;
    case platform::InfoRequest::Stray:
      printStray(tool, check.stray);
      return platform::kExitUsage;
  }
  return -1;
}

void onInterrupt(int) {
  noteBreak();
}

// Ctrl-C and the signals that end the tool from outside are noted and acted
// on at the next step, so that what was programmed is written back first
// (a waiting console read returns at once).
void installInterrupt() {
  platform::installDeadlySignalHandler();
  platform::setSignalCatcher(SIGINT, onInterrupt);
  for (int sig : {SIGTERM, SIGHUP, SIGQUIT}) platform::setSignalCatcher(sig, noteEndSignal);
  std::signal(SIGPIPE, SIG_IGN);  // a closed output is a failed console write
}

// The files of the run that no other may be: the trace and the simulated
// memory.
std::vector<platform::RunFile> runFiles(const std::string& portName) {
  std::vector<platform::RunFile> files;
  const char* trace = std::getenv(kTraceVariable);
  if (trace && *trace)
    files.push_back({std::string(kTraceVariable) + " " + platform::shownName(trace), trace});
  std::string memory = platform::simulatedFile(portName);
  if (!memory.empty())
    files.push_back({std::string(kPortVariable) + " " + platform::shownName(portName), memory});
  return files;
}

// True, with the message on standard error, when the trace and the
// simulated memory are one file: neither is opened then.
bool refuseSameFiles(const char* toolName, const std::string& portName) {
  std::string clash = platform::sameFileMessage(runFiles(portName));
  if (clash.empty()) return false;
  std::fprintf(stderr, "%s: %s\n", toolName, clash.c_str());
  return true;
}

// Writes back the simulated memory, gives the port back and closes the
// trace; true when all went well.
bool endSession(BenchSession& s) {
  bool ok = s.ports.finish();
  closeConsole();
  return ok;
}

}  // namespace

void refuseRomFileClash(const std::string& romFile) {
  if (!current) return;
  std::vector<platform::RunFile> files = runFiles(current->portName);
  files.push_back({"the ROM image file " + platform::shownName(romFile), romFile});
  std::string clash = platform::sameFileMessage(files);
  if (clash.empty()) return;
  current->ports.dropTrace();  // a dump would be put in its place
  std::fprintf(stderr, "%s: %s\n", faultToolName, clash.c_str());
  stopRefused();
}

void installPortFaultStop(const char* toolName) {
  faultToolName = toolName;
  platform::setPortFaultHandler(stopOnPortFault);
}

int runTool(const ToolInfo& tool, int argc, char** argv, void (*dialogue)(Adapter&)) {
  if (int code = answerArguments(tool, argc, argv); code >= 0) return code;
  const char* toolName = tool.name;
  std::setlocale(LC_ALL, "");
  installInterrupt();
  openConsole();
  platform::progressEnable(kProgressVariable);

  BenchSession s;
  installPortFaultStop(toolName);
  const char* env = std::getenv(kPortVariable);
  std::string name = env && *env ? env : kDefaultPort;
  s.portName = name;
  if (refuseSameFiles(toolName, name)) {
    closeConsole();
    return kExitRefused;
  }
  platform::PortSessionSetup setup;
  setup.program = toolName;
  setup.board = &boards::kAdapterLines;
  setup.simFactory = devices::makeEpromAdapter;
  setup.traceVariable = kTraceVariable;
  setup.realtimeVariable = kRealtimeVariable;
  setup.traceAfterPort = true;  // a port that cannot be opened leaves the old trace
  std::string error;
  s.ports.begin(setup, &name, 1, error);
  std::unique_ptr<platform::Port> opened = s.ports.openUntraced(kTracePortNumber, name, error);
  if (!opened) {
    std::fprintf(stderr, "%s: cannot open the port %s\n", toolName, error.c_str());
    closeConsole();
    return kExitRefused;
  }
  if (!s.ports.openTrace(error)) {
    std::string released;
    opened->release(released);  // untouched: nothing to say of it
    std::fprintf(stderr, "%s: cannot open the trace %s\n", toolName, error.c_str());
    closeConsole();
    return kExitRefused;
  }
  platform::Port* port = s.ports.adopt(kTracePortNumber, std::move(opened));
  s.ports.describe(&kTracePortNumber, &name, 1);
  s.adapter = Adapter{port, &s.ports.clock()};

  current = &s;
  setStopCleanup([] {
    if (current) endSession(*current);
  });
  dialogue(s.adapter);
  setStopCleanup(nullptr);
  current = nullptr;
  bool ok = endSession(s);
  actOnNotedEndSignal();  // one that came while the memory was written back
  return ok ? 0 : kExitRefused;
}

}  // namespace romtools
