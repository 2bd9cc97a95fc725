// romconv: converts EPROM images between the bench tools' ROM image text
// file, binary and the formats of libsrecord.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/files/quoted_name.h"
#include "platform/program/program_info.h"
#include "platform/program/standard_files.h"
#include "platform/signals/deadly_signals.h"
#include "romtools/romconv/convert.h"
#include "romtools/romconv/convert_error.h"
#include "romtools/romconv/formats.h"
#include "romtools/romconv/info.h"
#include "romtools/romconv/options.h"
#include "romtools/romconv/output_file.h"
#include "romtools/romconv/srecord_extra.h"

namespace {
char kProgram[] = "romconv";
}

int main(int argc, char** argv) {
  platform::keepStandardFiles();
  // A signal that ends the run removes the unfinished outputs.
  platform::installDeadlySignalHandler();
  // The library starts its messages with this name, and writeRecords splits the child's report at
  // "romconv: ", so the two must stay the same. It is set before a conversion can make the library
  // speak.
  srecord::progname_set(kProgram);
  romconv::Command cmd = romconv::parseCommandLine(argc, argv);
  switch (cmd.action) {
    case romconv::Command::kHelp: {
      const char* const texts[] = {romconv::kUsage};
      return platform::writeInfo(kProgram, texts, 1) ? 0 : 1;
    }
    case romconv::Command::kVersion:
      return platform::printVersion(kProgram) ? 0 : 1;
    case romconv::Command::kFormats: {
      std::string list = romconv::formatList();
      // Points into list, which stays alive until writeInfo has returned.
      const char* const texts[] = {list.c_str()};
      return platform::writeInfo(kProgram, texts, 1) ? 0 : 1;
    }
    case romconv::Command::kUsageError: {
      // The words of the command line a usage error shows.
      for (int i = 1; i < argc; ++i) cmd.error = platform::withShownName(cmd.error, argv[i]);
      std::fprintf(stderr, "romconv: %s\n%s", cmd.error.c_str(), romconv::kUsageHint);
      return platform::kExitUsage;
    }
    case romconv::Command::kInfo: {
      int rc = romconv::printInfo(cmd.request, cmd.json, stdout);
      // Output to stdout is buffered, so a full disk may show only at the flush; ferror catches a
      // write that failed earlier. Either one replaces the result of printInfo with a file error.
      if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "romconv: standard output: %s\n", std::strerror(errno));
        return romconv::kExitFileError;
      }
      return rc;
    }
    case romconv::Command::kRun:
      break;
  }
  // Only kRun gets here, since the other actions return within the switch. A failed conversion
  // comes back in the result, whose message is printed only for a nonzero exit code.
  romconv::Result result = romconv::convert(cmd.request);
  if (result.exitCode != 0) std::fprintf(stderr, "romconv: %s\n", result.message.c_str());
  return result.exitCode;
}
