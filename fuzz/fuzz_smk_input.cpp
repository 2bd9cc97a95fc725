// Fuzz target: the input file loaders (SMK_FUZZ_LOADER selects one) and the
// setup file; any input ends in a load, a format error (exit code 2), or
// nothing.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "emuhost/core/file_access.h"
#include "emuhost/core/image.h"
#include "emuhost/core/loaders.h"
#include "emuhost/core/run_state.h"
#include "emuhost/core/setup.h"
#include "emuhost/ui/text.h"

namespace {

struct Stopped {
  int code;
};
void throwOnExit(int code) {
  throw Stopped{code};
}
void dropConsole(const uint8_t*, size_t) {}

char path[64];

void writeInput(const uint8_t* data, size_t size) {
  FILE* f = std::fopen(path, "wb");
  if (!f) std::abort();
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char dir[] = "/tmp/smkfuzzXXXXXX";
  if (!mkdtemp(dir) || chdir(dir) != 0) std::abort();
#if SMK_FUZZ_LOADER >= 0
  std::snprintf(path, sizeof path, "%s/input", dir);
#else
  std::snprintf(path, sizeof path, "%s/SMKE.SET", dir);
#endif
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  writeInput(data, size);
  smk::resetCoreState();
  smk::setExitHandler(throwOnExit);
  smk::setConsoleSink(dropConsole);
  try {
#if SMK_FUZZ_LOADER >= 0
    smk::setup.current.romType = uint8_t(size % 5);
    smk::setup.current.split = uint8_t(size & 1);
    smk::setup.current.fileType = SMK_FUZZ_LOADER;
    smk::setSetupOffset(smk::setup.current, size > 2 ? uint32_t(data[0] << 16 | data[1]) : 0);
    smk::setGeometry();
    if (!smk::openFile(path)) std::abort();
    smk::loadInputFile();
    if (smk::fileSlot.fileOpen) std::abort();  // a loader returns with the file closed
    if (smk::image.highestAddress >= smk::image.imageSize && smk::image.storedCount) std::abort();
#else
    smk::setup.haveDigit = size & 1;
    smk::setup.setupDigit = uint8_t(size % 10);
    if (smk::loadSetupFile()) {
      if (smk::setup.block.setupNumber > 9) std::abort();
      if (smk::image.imageSize < 0x2000 || smk::image.imageSize > smk::kImageBufferSize)
        std::abort();
    }
#endif
  } catch (const Stopped& s) {
    if (s.code != smk::kExitFormatError) std::abort();
  }
  smk::closeFile();
  return 0;
}
