// romprog: programs erased EPROMs from a ROM image text file, one pass per
// memory, with a programming pulse of 5 to 50 ms.
#include <array>

#include "platform/program/standard_files.h"
#include "romtools/common/bench_session.h"
#include "romtools/common/console.h"
#include "romtools/common/error_stop.h"
#include "romtools/common/job_progress.h"
#include "romtools/common/value_text.h"

namespace romtools {

namespace {

constexpr ToolInfo kToolInfo = {
    "romprog",
    "Programs erased EPROMs from a ROM image text file NAME.rom (at most 4096\n"
    "values) through the EPROM adapter on the parallel port, with a pulse of 5\n"
    "to 50 ms, as many copies as asked for.\n"};

constexpr const char* kPowerWarning = "ATTENTION! LES ALIMENTATIONS DOIVENT ETRE COUPEES";
constexpr const char* kNameQuestion = "NOM DU FICHIER A ECRIRE EN EPROM ? (sans extension)";
constexpr const char* kLoadingHeading = "-------- LECTURE DU FICHIER EN COURS ----------";
constexpr const char* kTooManyValues =
    "FICHIER TROP LONG : PLUS DE 4096 VALEURS, AUCUNE EPROM PROGRAMMEE";
constexpr const char* kPulseQuestion = "DUREE DE L'IMPULSION DE PGMATION en ms ?";
constexpr const char* kConnectBlank = "CONNECTER UNE EPROM VIERGE";
constexpr const char* kCountBefore = "de ";
constexpr const char* kCountAfter = " octets au moins";
constexpr const char* kPressEnter = "puis presser ENTER";
constexpr const char* kApplyPower = "APPLIQUER LE +5V puis presser ENTER";
constexpr const char* kApplyVpp = "APPLIQUER LE VPP puis presser ENTER";
constexpr const char* kVppWarning = "ATTENTION A LA VALEUR DE VPP !";
constexpr const char* kProgrammingHeading = "------------ PROGRAMMATION EN COURS ----------------";
constexpr const char* kVppOff = "COUPER LE VPP puis presser ENTER";
constexpr const char* kPowerOff = "COUPER LE +5V puis presser ENTER";
constexpr const char* kRemoveOrVerify =
    "RETIRER LA MEMOIRE OU CONFIGURER EN LECTURE POUR VERIFICATION";
constexpr const char* kAnotherQuestion = "AUTRE EPROM A PROGRAMMER ? o/n + ENTER";
constexpr const char* kFinished = "TERMINE";
constexpr size_t kFileNameLength = 12;  // a DOS 8.3 name
constexpr size_t kTableSize = 4096;

// Filled once by loadValues and kept for the whole session, so a further copy is programmed
// without reading the file again; only pulseMs changes between passes.
struct ProgrammerState {
  std::array<int16_t, kTableSize> valueTable{};
  size_t valueCount = 0;
  int pulseMs = 0;
};

void loadValues(ProgrammerState& s) {
  writeLine(kNameQuestion);
  // The name is cut to 12 characters after the extension is added: "ABCDEFGH" gives
  // "ABCDEFGH.rom", while a name of ten letters keeps only ".r".
  std::string fileName = (readName(kFileNameLength) + ".rom").substr(0, kFileNameLength);
  refuseRomFileClash(fileName);
  RomFileIn in;
  if (int e = in.open(fileName)) stopWithError(e);
  writeLine(kLoadingHeading);
  s.valueCount = 0;
  bool end;
  // The end is tested after each value, so a file of exactly 4096 values leaves the loop before
  // the full-table check; that check is met only when a 4097th is still to come. The first value
  // is read without an end test.
  do {
    if (s.valueCount == kTableSize) {
      // The table is full and values remain: refuse rather than program part.
      if (int e = in.close()) stopWithError(e);
      stopRefused(kTooManyValues);
    }
    s.valueTable[s.valueCount] = readValue(in);
    end = atEndOfValues(in);
    ++s.valueCount;
  } while (!end);
  if (int e = in.close()) stopWithError(e);
}

void programPass(Adapter& adapter, ProgrammerState& s) {
  clearScreen();
  writeLine(kPulseQuestion);
  int pulse = readNumber();
  // An answer outside the range is moved to the nearer limit, not asked again: with the 5 to 50 ms
  // of the tool's description, 3 becomes 5 and 80 becomes 50.
  if (pulse > kMaxPulseMs) pulse = kMaxPulseMs;
  if (pulse < kMinPulseMs) pulse = kMinPulseMs;
  s.pulseMs = pulse;
  writeLine(kConnectBlank);
  writeText(kCountBefore);
  writeNumber(long(s.valueCount));
  writeText(kCountAfter);
  writeLine();
  writeLine(kPressEnter);
  waitEnter();
  // +5V comes before VPP here, and VPP goes off before +5V after the loop. EPROMs need this order,
  // as VPP without the supply can damage them; each waitEnter holds the program until the user has
  // answered.
  writeLine(kApplyPower);
  waitEnter();
  writeLine(kApplyVpp);
  writeLine(kVppWarning);
  waitEnter();
  writeLine();
  writeLine(kProgrammingHeading);
  // The pulse goes in as nanoseconds, 50 ms as 50000000.
  beginJobProgress(adapter, s.valueCount, uint64_t(s.pulseMs) * 1000000u);
  for (size_t i = 0; i < s.valueCount; ++i) {
    showJobProgress(adapter, i);
    // programByte is given no address, so the values must go out one by one in table order, from
    // index 0.
    programByte(adapter, s.valueTable[i], s.pulseMs);
  }
  endJobProgress();
  writeLine();
  writeLine(kVppOff);
  waitEnter();
  // Done between the two power steps, after the user is told to cut VPP and before +5V goes.
  clearData(adapter);
  writeLine(kPowerOff);
  waitEnter();
  writeLine(kRemoveOrVerify);
  writeLine();
}

void romprog(Adapter& adapter) {
  ProgrammerState s;
  clearScreen();
  clearData(adapter);
  writeLine(kPowerWarning);
  writeLine();
  loadValues(s);
  std::string answer;
  // At least one pass runs, and any answer but o or O ends the session.
  do {
    programPass(adapter, s);
    writeLine(kAnotherQuestion);
    answer = readName(1);
  } while (answer == "o" || answer == "O");
  writeLine(kFinished);
}

}  // namespace

}  // namespace romtools

int main(int argc, char** argv) {
  platform::keepStandardFiles();
  return romtools::runTool(romtools::kToolInfo, argc, argv, romtools::romprog);
}
