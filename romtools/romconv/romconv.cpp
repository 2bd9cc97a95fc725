// romconv: converts EPROM images between the bench tools' ROM image text
// file, binary and the formats of libsrecord.
#include <cstdio>

#include "platform/program/program_info.h"
#include "platform/program/standard_files.h"
#include "romtools/romconv/convert.h"
#include "romtools/romconv/formats.h"
#include "romtools/romconv/options.h"
#include "romtools/romconv/output_file.h"
#include "romtools/romconv/srecord_extra.h"

namespace {
char kProgram[] = "romconv";
}

int main(int argc, char** argv) {
  platform::keepStandardFiles();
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
      const char* const texts[] = {list.c_str()};
      return platform::writeInfo(kProgram, texts, 1) ? 0 : 1;
    }
    case romconv::Command::kUsageError:
      std::fprintf(stderr, "romconv: %s\n%s", cmd.error.c_str(), romconv::kUsageHint);
      return platform::kExitUsage;
    case romconv::Command::kRun:
      break;
  }
  romconv::installOutputSignalHandlers();
  romconv::Result result = romconv::convert(cmd.request);
  if (result.exitCode != 0) std::fprintf(stderr, "romconv: %s\n", result.message.c_str());
  return result.exitCode;
}
