// Fuzz target: the input file loaders (SMK_FUZZ_LOADER selects one) and the
// setup file, read from a file in memory.
//
// Loaders: the first byte picks the geometry, the offset and the mode. In the
// record mode the other bytes are made into an input file whose load is known
// in advance (load_model.h), and the image, the counters and the end of the
// load must be exactly that. In the raw mode (bit 7) the bytes are the file:
// Hex text and Binary are checked against a small decoder of their own, the
// record formats against what any load must keep (the file closed, nothing
// stored outside the image, no more bytes than pairs of digits).
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "emuhost/core/file_access.h"
#include "emuhost/core/image.h"
#include "emuhost/core/loaders.h"
#include "emuhost/core/program_exit.h"
#include "emuhost/core/run_state.h"
#include "emuhost/core/setup.h"
#include "emuhost/smktext/text.h"
#include "fuzz/fuzz_scratch.h"
#include "fuzz/load_model.h"

namespace {

struct Stopped {
  int code;
};
void throwOnExit(int code) {
  throw Stopped{code};
}
void dropConsole(const uint8_t*, size_t) {}

fuzzsupport::MemoryFile* input;
uint8_t pattern[smk::kImageBufferSize];  // the buffer before each load
uint8_t expectedImage[smk::kImageBufferSize];

[[noreturn]] void broken(const char* what) {
  std::fprintf(stderr, "load check failed: %s\n", what);
  std::abort();
}

void resetLoadState() {
  smk::resetCoreState();
  smk::setExitHandler(throwOnExit);
  smk::setConsoleSink(dropConsole);
  std::memcpy(smk::image.bytes, pattern, sizeof pattern);
}

// Runs the loader; the exit code when it ended the run, -1 when it returned.
int load() {
  try {
    if (!smk::openFile(input->path())) broken("the input file does not open");
    smk::loadInputFile();
  } catch (const Stopped& s) {
    smk::closeFile();
    return s.code;
  }
  if (smk::fileSlot.fileOpen) broken("the loader returned with the file open");
  return -1;
}

void compare(const loadmodel::Expected& e, int exitCode) {
  if (e.formatError != (exitCode == smk::kExitFormatError) || (!e.formatError && exitCode != -1))
    broken(e.formatError ? "no format error where one belongs" : "the load did not end well");
  if (std::memcmp(smk::image.bytes, e.image, smk::kImageBufferSize) != 0) {
    uint32_t a = 0;
    while (smk::image.bytes[a] == e.image[a]) ++a;
    std::fprintf(stderr, "image byte %06X is %02X, %02X expected (size %06X, offset %06X)\n", a,
                 smk::image.bytes[a], e.image[a], e.imageSize, e.offset);
    broken("image differs");
  }
  if (smk::image.storedCount != e.storedCount) {
    std::fprintf(stderr, "stored %06X, %06X expected\n", smk::image.storedCount, e.storedCount);
    broken("stored count differs");
  }
  if (smk::image.highestAddress != e.highestAddress) broken("highest address differs");
  if (smk::image.outOfRange != e.outOfRange) broken("out-of-range flag differs");
}

// Raw Intel Hex or Motorola S: what every load keeps.
void checkInvariants(size_t fileSize, int exitCode) {
  if (exitCode != -1 && exitCode != smk::kExitFormatError)
    broken("an exit that is no format error");
  const smk::ImageState& im = smk::image;
  if (im.storedCount > fileSize / 2) broken("more bytes stored than pairs of digits");
  if (im.storedCount && im.highestAddress >= im.imageSize) broken("highest address outside");
  uint32_t unchangedFrom = im.storedCount ? im.highestAddress + 1 : 0;
  if (std::memcmp(im.bytes + unchangedFrom, pattern + unchangedFrom,
                  smk::kImageBufferSize - unchangedFrom) != 0)
    broken("a byte above the highest address stored changed");
}

void fuzzLoader(const uint8_t* data, size_t size) {
  loadmodel::ByteSource in(data, size);
  uint8_t pick = in.next();
  uint32_t b1 = in.next(), b2 = in.next(), b3 = in.next();
  uint32_t offsets[4] = {0, b1 << 8 | b2, b1 << 16 | b2 << 8 | b3, 0xFFFFFF - (b1 << 8 | b2)};
  bool raw = pick & 0x80;

  resetLoadState();
  smk::setup.current.romType = uint8_t((pick & 7) % 5);
  smk::setup.current.split = (pick >> 3) & 1;
  smk::setup.current.fileType = SMK_FUZZ_LOADER;
  smk::setSetupOffset(smk::setup.current, offsets[(pick >> 5) & 3]);
  smk::setGeometry();

  loadmodel::Expected e;
  e.image = expectedImage;
  std::memcpy(expectedImage, pattern, sizeof pattern);
  e.imageSize = smk::image.imageSize;
  e.offset = smk::setupOffset(smk::setup.current);
  std::string file;
  if (raw || SMK_FUZZ_LOADER == 3) {
    file.assign(reinterpret_cast<const char*>(in.rest()), in.restSize());
  } else if (SMK_FUZZ_LOADER == 0) {
    file = loadmodel::makeIntelHex(in, e);
  } else if (SMK_FUZZ_LOADER == 1) {
    file = loadmodel::makeMotorolaS(in, e);
  } else {
    file = loadmodel::makeHexText(in, e);
  }
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(file.data());
  input->set(bytes, file.size());
  int exitCode = load();

  if (SMK_FUZZ_LOADER == 3) {
    loadmodel::decodeBinary(bytes, file.size(), e);
  } else if (SMK_FUZZ_LOADER == 2 && raw) {
    loadmodel::decodeHexText(bytes, file.size(), e);
  } else if (raw) {
    checkInvariants(file.size(), exitCode);
    return;
  }
  compare(e, exitCode);
}

void fuzzSetupFile(const uint8_t* data, size_t size) {
  input->set(data, size);
  resetLoadState();
  smk::setup.haveDigit = size & 1;
  smk::setup.setupDigit = uint8_t(size % 10);
  try {
    if (smk::loadSetupFile()) {
      if (smk::setup.block.setupNumber > 9) broken("setup number above 9");
      if (smk::image.imageSize < 0x2000 || smk::image.imageSize > smk::kImageBufferSize)
        broken("image size outside the buffer");
    }
  } catch (const Stopped& s) {
    if (s.code != smk::kExitFormatError) broken("an exit that is no format error");
  }
  smk::closeFile();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  input = new fuzzsupport::MemoryFile;
  for (uint32_t a = 0; a < smk::kImageBufferSize; ++a) pattern[a] = uint8_t(a * 7 + 3);
  if (SMK_FUZZ_LOADER < 0) {
    // The setup file is read by its name in the working directory.
    fuzzsupport::enterScratchDir("smkfuzz_", argc, argv);
    if (::symlink(input->path(), smk::kSetupFileName) != 0) std::abort();
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (SMK_FUZZ_LOADER >= 0)
    fuzzLoader(data, size);
  else
    fuzzSetupFile(data, size);
  return 0;
}
