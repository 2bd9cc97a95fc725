// romconv's command line.
#pragma once

#include <string>

#include "romtools/romconv/convert.h"

namespace romconv {

struct Command {
  enum Action { kRun, kHelp, kVersion, kFormats, kInfo, kUsageError };
  Action action = kRun;
  bool info = false;  // --info: the request's inputs are the files to tell of
  bool json = false;
  Request request;
  std::string error;  // for kUsageError: one line without the program name
};

Command parseCommandLine(int argc, char** argv);

extern const char* const kUsage;      // the help text
extern const char* const kUsageHint;  // the line after a usage error

}  // namespace romconv
