// romcomp: prints every address whose byte in the EPROM differs from the
// reference ROM image text file.
#include "romtools/common/bench_session.h"
#include "romtools/common/console.h"
#include "romtools/common/error_stop.h"
#include "romtools/common/reading_dialogue.h"
#include "romtools/common/value_text.h"

namespace romtools {

namespace {

constexpr ToolInfo kToolInfo = {
    "romcomp",
    "Reads an EPROM through the EPROM adapter on the parallel port and prints\n"
    "every address whose byte differs from a ROM image text file NAME.rom.\n"};

constexpr const char* nameQuestion = " NOM DU FICHIER DE REFERENCE (sans extension) ? ";
constexpr const char* comparingHeading = "--------- COMPARAISON EN COURS ----------";
constexpr const char* compareDone = " COMPARAISON TERMINEE ";
constexpr const char* differenceSeparator = " : ";
constexpr const char* differenceMiddle = " au lieu de  ";
constexpr size_t fileNameLength = 12;  // a DOS 8.3 name

void romcomp(Adapter& adapter) {
  clearScreen();
  writeLine(nameQuestion);
  std::string fileName = (readName(fileNameLength) + ".rom").substr(0, fileNameLength);
  RomFileIn in;
  if (int e = in.open(fileName)) stopWithError(e);
  writeLine();
  connectAndPowerMemory(adapter);
  writeLine(comparingHeading);
  long address = 0;  // the true address, also past 32767
  bool end;
  do {
    int memoryValue = readByte(adapter);
    int fileValue = readValue(in);
    end = atEndOfValues(in);
    if (fileValue != memoryValue) {
      writeNumber(address);
      writeText(differenceSeparator);
      writeNumber(memoryValue);
      writeText(differenceMiddle);
      writeNumber(fileValue);
      writeLine();
    }
    ++address;
  } while (!end);
  writeLine();
  writeLine(compareDone);
  writePowerOffTexts();
  if (int e = in.close()) stopWithError(e);
  waitEnter();
}

}  // namespace

}  // namespace romtools

int main(int argc, char** argv) {
  return romtools::runTool(romtools::kToolInfo, argc, argv, romtools::romcomp);
}
