// romread: copies the first k-octets of an EPROM into a ROM image text file.
#include "platform/program/standard_files.h"
#include "romtools/common/bench_session.h"
#include "romtools/common/console.h"
#include "romtools/common/error_stop.h"
#include "romtools/common/job_progress.h"
#include "romtools/common/reading_dialogue.h"
#include "romtools/common/size_question.h"
#include "romtools/common/value_text.h"

namespace romtools {

namespace {

// Asks for a size and a name, then copies that many bytes from the adapter into a new text image,
// one value per pass. Both questions, the clash check and the creation of the file come before
// connectAndPowerMemory, so a file that cannot be created is reported before the memory is
// touched.
constexpr ToolInfo kToolInfo = {
    "romread",
    "Reads the first k-octets of an EPROM, through the EPROM adapter on the\n"
    "parallel port, into a ROM image text file NAME.rom.\n"};

constexpr const char* kSizeQuestion = " TAILLE MEMOIRE A LIRE (en k-octets) ? ";
constexpr const char* kNameQuestion = " NOM A DONNER AU FICHIER (sans extension) ? ";
constexpr const char* kReadingHeading = "--------- LECTURE EN COURS ----------";
constexpr const char* kReadingDone = " OPERATION DE LECTURE TERMINEE ";
constexpr size_t kNameKept = 255;
constexpr size_t kCreatedNameLength = 79;  // characters of the full name used to create it

void romread(Adapter& adapter) {
  clearScreen();
  long byteCount = askSizeBytes(kSizeQuestion);
  writeLine();
  writeLine(kNameQuestion);
  // The cut comes after the extension is added: 75 typed characters keep ".rom" whole, 76 leave
  // ".ro". The clash check and create both get this cut name.
  std::string fileName = (readName(kNameKept) + ".rom").substr(0, kCreatedNameLength);
  refuseRomFileClash(fileName);
  RomFileOut out;
  if (int e = out.create(fileName)) stopWithError(e);
  writeLine();
  connectAndPowerMemory(adapter);
  writeLine(kReadingHeading);
  writeLine();
  beginJobProgress(adapter, uint64_t(byteCount), kReadByteNs);
  for (long address = 0; address < byteCount; ++address) {
    showJobProgress(adapter, uint64_t(address));
    // No address is passed, so the loop relies on one read per pass, in order from 0.
    uint8_t value = readByte(adapter);
    if (int e = writeValue(out, value)) stopWithError(e);
  }
  endReadingJob(EndSpacing::ClearScreen, kReadingDone, [&] { return out.close(); });
}

}  // namespace

}  // namespace romtools

int main(int argc, char** argv) {
  platform::keepStandardFiles();
  return romtools::runTool(romtools::kToolInfo, argc, argv, romtools::romread);
}
