// romread: copies the first k-octets of an EPROM into a ROM image text file.
#include "romtools/common/bench_session.h"
#include "romtools/common/console.h"
#include "romtools/common/error_stop.h"
#include "romtools/common/reading_dialogue.h"
#include "romtools/common/size_question.h"
#include "romtools/common/value_text.h"

namespace romtools {

namespace {

constexpr ToolInfo kToolInfo = {
    "romread",
    "Reads the first k-octets of an EPROM, through the EPROM adapter on the\n"
    "parallel port, into a ROM image text file NAME.rom.\n"};

constexpr const char* sizeQuestion = " TAILLE MEMOIRE A LIRE (en k-octets) ? ";
constexpr const char* nameQuestion = " NOM A DONNER AU FICHIER (sans extension) ? ";
constexpr const char* readingHeading = "--------- LECTURE EN COURS ----------";
constexpr const char* readingDone = " OPERATION DE LECTURE TERMINEE ";
constexpr size_t nameKept = 255;
constexpr size_t createdNameLength = 79;  // characters of the full name used to create it

void romread(Adapter& adapter) {
  clearScreen();
  long byteCount = askSizeBytes(sizeQuestion);
  writeLine();
  writeLine(nameQuestion);
  std::string fileName = (readName(nameKept) + ".rom").substr(0, createdNameLength);
  RomFileOut out;
  if (int e = out.create(fileName)) stopWithError(e);
  writeLine();
  connectAndPowerMemory(adapter);
  writeLine(readingHeading);
  writeLine();
  for (long address = 0; address < byteCount; ++address) {
    uint8_t value = readByte(adapter);
    if (int e = writeValue(out, value)) stopWithError(e);
  }
  clearScreen();
  writeLine(readingDone);
  writePowerOffTexts();
  if (int e = out.close()) stopWithError(e);
  waitEnter();
}

}  // namespace

}  // namespace romtools

int main(int argc, char** argv) {
  return romtools::runTool(romtools::kToolInfo, argc, argv, romtools::romread);
}
