/*
 * Keeps a run from using one file for two purposes. One list of the files it may write, built from
 * the environment and two fixed names, serves both checks. refuseSameFiles compares that list and
 * the command line's input file at once and ends the run on a clash. keepOwnFiles stores the list
 * for ownFileIs and has to run first, because an empty list matches no input.
 */
#include "emuhost/core/run_files.h"

#include <sys/stat.h>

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

namespace {

// Every file the run writes; the input file is not among them.
std::vector<platform::RunFile> ownFiles() {
  std::vector<platform::RunFile> files;
  if (const char* trace = std::getenv(kTraceVariable); trace && *trace)
    files.push_back({std::string(kTraceVariable) + " " + platform::shownName(trace), trace});
  std::string ports[kPrinterPorts];
  // With the variable unset this lists the /dev/parport nodes found, just as configurePorts does.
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
  return files;
}

// The run's own files as kept for the watch, each with its shown name.
std::vector<platform::RunFile> keptFiles;

}  // namespace

void refuseSameFiles() {
  std::vector<platform::RunFile> files = ownFiles();
  // The edit and mono words name no input file, so they add no entry.
  if (run.haveCommandWord && run.commandWord != kEditWord && run.commandWord != kMonoWord)
    files.push_back(
        {"the input file " + platform::shownName(run.commandWordTyped), run.commandWordTyped});
  std::string clash = platform::sameFileMessage(files);
  if (clash.empty()) return;
  flushConsole();
  std::fprintf(stderr, "SMK: %s\n", clash.c_str());
  exitProgram(kExitFileError);
}

void keepOwnFiles() {
  keptFiles = ownFiles();
  for (platform::RunFile& f : keptFiles) f.what = platform::withShownName(f.what, f.path);
}

const char* ownFileIs(const char* input) {
  struct stat in, own;
  // Character devices such as /dev/null pass, and so does an input that cannot be examined.
  if (::stat(input, &in) != 0 || S_ISCHR(in.st_mode)) return nullptr;
  // Device and inode numbers are compared, not paths, so a link to an own file matches too. The
  // returned text belongs to keptFiles and lasts until keepOwnFiles runs again.
  for (const platform::RunFile& f : keptFiles)
    if (::stat(f.path.c_str(), &own) == 0 && own.st_dev == in.st_dev && own.st_ino == in.st_ino)
      return f.what.c_str();
  return nullptr;
}

}  // namespace smk
