#include "emuhost/core/run_files.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "emuhost/core/editor_file.h"
#include "emuhost/core/ports.h"
#include "emuhost/core/program_exit.h"
#include "emuhost/core/run_state.h"
#include "emuhost/core/setup.h"
#include "emuhost/smktext/text.h"
#include "platform/files/quoted_name.h"
#include "platform/files/same_file.h"
#include "platform/port/port_backends.h"

namespace smk {

void refuseSameFiles() {
  std::vector<platform::RunFile> files;
  if (const char* trace = std::getenv(kTraceVariable); trace && *trace)
    files.push_back({std::string(kTraceVariable) + " " + platform::shownName(trace), trace});
  std::string ports[kPrinterPorts];
  listPorts(std::getenv(kPortsVariable), ports);
  for (int i = 0; i < kPrinterPorts; ++i) {
    std::string memory = platform::simulatedFile(ports[i]);
    if (memory.empty()) continue;
    std::string label = "printer port ";
    label += std::to_string(i + 1);
    files.push_back({label + " " + platform::shownName(ports[i]), memory});
  }
  files.push_back({kSetupFileName, kSetupFileName});
  files.push_back({kEditorFileName, kEditorFileName});
  if (run.haveCommandWord && run.commandWord != kEditWord && run.commandWord != kMonoWord)
    files.push_back(
        {"the input file " + platform::shownName(run.commandWordTyped), run.commandWordTyped});
  std::string clash = platform::sameFileMessage(files);
  if (clash.empty()) return;
  flushConsole();
  std::fprintf(stderr, "SMK: %s\n", clash.c_str());
  exitProgram(kExitFileError);
}

}  // namespace smk
