// romblank: checks that an EPROM is erased; one * for every bit that reads 0.
#include "platform/program/standard_files.h"
#include "romtools/common/bench_session.h"
#include "romtools/common/console.h"
#include "romtools/common/job_progress.h"
#include "romtools/common/reading_dialogue.h"
#include "romtools/common/size_question.h"

namespace romtools {

namespace {

constexpr ToolInfo kToolInfo = {
    "romblank",
    "Checks that an EPROM is erased: reads it through the EPROM adapter on the\n"
    "parallel port and prints one * for every bit that reads 0.\n"};

constexpr const char* kSizeQuestion = " TAILLE MEMOIRE A LIRE (en k-octets) ? ";
constexpr const char* kCheckingHeading = "--------- TEST DE VIRGINITE EN COURS ----------";
constexpr const char* kCheckDone = " OPERATION DE TEST VIRGINITE TERMINEE ";
constexpr const char* kZeroMark = "*";

// Asks for the size, has the memory connected and powered, then reads it bit by bit from address 0
// up. A byte reading 0xFE prints one mark, a byte of 0xFF none.
void romblank(Adapter& adapter) {
  clearScreen();
  long byteCount = askSizeBytes(kSizeQuestion);
  writeLine();
  connectAndPowerMemory(adapter);
  writeLine(kCheckingHeading);
  beginJobProgress(adapter, uint64_t(byteCount), kReadByteNs);
  // Size 0 skips the loop and goes straight to the closing dialogue.
  for (long address = 0; address < byteCount; ++address) {
    showJobProgress(adapter, uint64_t(address));
    for (int bit = 0; bit < 8; ++bit) {
      if (!readBit(adapter, bit)) writeText(kZeroMark);
    }
    // readBit is given only a bit number, so the adapter holds the address; it may move on only
    // after all eight bits of the byte are read.
    advanceAddress(adapter);
  }
  endReadingJob(EndSpacing::EmptyLine, kCheckDone);
}

}  // namespace

}  // namespace romtools

int main(int argc, char** argv) {
  platform::keepStandardFiles();
  return romtools::runTool(romtools::kToolInfo, argc, argv, romtools::romblank);
}
