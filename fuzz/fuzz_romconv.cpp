// Any bytes, read by romconv as a ROM image text file, Intel Hex or Motorola
// S-record (the first byte chooses), give an image or a format error: never a
// crash, a hang or a file error (the input is a file in memory, the output a
// character device). The image is cropped to 4 KB, so a run stays short.
#include <cstdint>
#include <cstdlib>

#include "fuzz/fuzz_scratch.h"
#include "romtools/romconv/convert.h"
#include "romtools/romconv/convert_error.h"

namespace {
fuzzsupport::MemoryFile* input;
const char* const kFormats[] = {"rom", "intel", "motorola"};
}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  input = new fuzzsupport::MemoryFile;
  fuzzsupport::enterScratchDir("romconvfuzz_", argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  input->set(data + 1, size - 1);
  romconv::Request r;
  r.inputs = {input->path()};
  r.outputs = {"/dev/null"};
  r.from = romconv::findFormat(kFormats[data[0] % 3]);
  r.to = romconv::findFormat("binary");
  r.cropped = true;
  r.cropEnd = 4096;
  romconv::Result result = romconv::convert(r);
  if (result.exitCode != 0 && result.exitCode != romconv::kExitFormatError) std::abort();
  return 0;
}
