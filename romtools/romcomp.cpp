// romcomp: prints every address whose byte in the EPROM differs from the
// reference ROM image text file.
#include "platform/terminal/progress_line.h"
#include "platform/program/standard_files.h"
#include "romtools/common/bench_session.h"
#include "romtools/common/console.h"
#include "romtools/common/error_stop.h"
#include "romtools/common/job_progress.h"
#include "romtools/common/reading_dialogue.h"
#include "romtools/common/value_text.h"

namespace romtools {

namespace {

constexpr ToolInfo kToolInfo = {
    "romcomp",
    "Reads an EPROM through the EPROM adapter on the parallel port and prints\n"
    "every address whose byte differs from a ROM image text file NAME.rom.\n"};

constexpr const char* kNameQuestion = " NOM DU FICHIER DE REFERENCE (sans extension) ? ";
constexpr const char* kComparingHeading = "--------- COMPARAISON EN COURS ----------";
constexpr const char* kCompareDone = " COMPARAISON TERMINEE ";
constexpr const char* kDifferenceSeparator = " : ";
constexpr const char* kDifferenceMiddle = " au lieu de  ";
constexpr size_t kFileNameLength = 12;  // a DOS 8.3 name

// Walks the reference file and the EPROM in step, one value and one byte per turn. The reference
// sets the length: EPROM bytes past its last value are not compared.
void romcomp(Adapter& adapter) {
  clearScreen();
  writeLine(kNameQuestion);
  // An eight-letter name plus .rom fills the 12 characters exactly; a ten-letter name keeps only
  // .r of the extension.
  std::string fileName = (readName(kFileNameLength) + ".rom").substr(0, kFileNameLength);
  refuseRomFileClash(fileName);
  RomFileIn in;
  // Opened before connectAndPowerMemory, so an open error is reported before this job powers the
  // memory.
  if (int e = in.open(fileName)) stopWithError(e);
  writeLine();
  connectAndPowerMemory(adapter);
  writeLine(kComparingHeading);
  long address = 0;  // the true address, also past 32767
  bool end;
  // The reference is read twice only for a status line that is shown.
  uint64_t valueCount = platform::progressEnabled() ? countValueTokens(fileName) : 0;
  beginJobProgress(adapter, valueCount, kReadByteNs);
  do {
    showJobProgress(adapter, uint64_t(address));
    // readByte is given no address, so there must be exactly one call per turn to stay in step
    // with readValue and address.
    int memoryValue = readByte(adapter);
    int fileValue = readValue(in);
    // Noted before the comparison but tested after it, so the last value is still compared: three
    // values give addresses 0, 1 and 2.
    end = atEndOfValues(in);
    if (fileValue != memoryValue) {
      writeNumber(address);
      writeText(kDifferenceSeparator);
      writeNumber(memoryValue);
      writeText(kDifferenceMiddle);
      writeNumber(fileValue);
      writeLine();
    }
    ++address;
  } while (!end);
  // The reference is closed through the callback, which hands the result of close to
  // endReadingJob.
  endReadingJob(EndSpacing::EmptyLine, kCompareDone, [&] { return in.close(); });
}

}  // namespace

}  // namespace romtools

int main(int argc, char** argv) {
  platform::keepStandardFiles();
  return romtools::runTool(romtools::kToolInfo, argc, argv, romtools::romcomp);
}
