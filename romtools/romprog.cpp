// romprog: programs erased EPROMs from a ROM image text file, one pass per
// memory, with a programming pulse of 5 to 50 ms.
#include <array>

#include "romtools/common/bench_session.h"
#include "romtools/common/console.h"
#include "romtools/common/error_stop.h"
#include "romtools/common/value_text.h"

namespace romtools {

namespace {

constexpr ToolInfo kToolInfo = {
    "romprog",
    "Programs erased EPROMs from a ROM image text file NAME.rom (at most 4096\n"
    "values) through the EPROM adapter on the parallel port, with a pulse of 5\n"
    "to 50 ms, as many copies as asked for.\n"};

constexpr const char* powerWarning = "ATTENTION! LES ALIMENTATIONS DOIVENT ETRE COUPEES";
constexpr const char* nameQuestion = "NOM DU FICHIER A ECRIRE EN EPROM ? (sans extension)";
constexpr const char* loadingHeading = "-------- LECTURE DU FICHIER EN COURS ----------";
constexpr const char* tooManyValues =
    "FICHIER TROP LONG : PLUS DE 4096 VALEURS, AUCUNE EPROM PROGRAMMEE";
constexpr const char* pulseQuestion = "DUREE DE L'IMPULSION DE PGMATION en ms ?";
constexpr const char* connectBlank = "CONNECTER UNE EPROM VIERGE";
constexpr const char* countBefore = "de ";
constexpr const char* countAfter = " octets au moins";
constexpr const char* pressEnter = "puis presser ENTER";
constexpr const char* applyPower = "APPLIQUER LE +5V puis presser ENTER";
constexpr const char* applyVpp = "APPLIQUER LE VPP puis presser ENTER";
constexpr const char* vppWarning = "ATTENTION A LA VALEUR DE VPP !";
constexpr const char* programmingHeading = "------------ PROGRAMMATION EN COURS ----------------";
constexpr const char* vppOff = "COUPER LE VPP puis presser ENTER";
constexpr const char* powerOff = "COUPER LE +5V puis presser ENTER";
constexpr const char* removeOrVerify =
    "RETIRER LA MEMOIRE OU CONFIGURER EN LECTURE POUR VERIFICATION";
constexpr const char* anotherQuestion = "AUTRE EPROM A PROGRAMMER ? o/n + ENTER";
constexpr const char* finished = "TERMINE";
constexpr size_t fileNameLength = 12;  // a DOS 8.3 name
constexpr size_t tableSize = 4096;

struct ProgrammerState {
  std::array<int16_t, tableSize> valueTable{};
  size_t valueCount = 0;
  int pulseMs = 0;
};

void loadValues(ProgrammerState& s) {
  writeLine(nameQuestion);
  std::string fileName = (readName(fileNameLength) + ".rom").substr(0, fileNameLength);
  RomFileIn in;
  if (int e = in.open(fileName)) stopWithError(e);
  writeLine(loadingHeading);
  s.valueCount = 0;
  bool end;
  do {
    if (s.valueCount == tableSize) {
      // The table is full and values remain: refuse rather than program part.
      if (int e = in.close()) stopWithError(e);
      stopRefused(tooManyValues);
    }
    s.valueTable[s.valueCount] = readValue(in);
    end = atEndOfValues(in);
    ++s.valueCount;
  } while (!end);
  if (int e = in.close()) stopWithError(e);
}

void programPass(Adapter& adapter, ProgrammerState& s) {
  clearScreen();
  writeLine(pulseQuestion);
  int pulse = readNumber();
  if (pulse > maxPulseMs) pulse = maxPulseMs;
  if (pulse < minPulseMs) pulse = minPulseMs;
  s.pulseMs = pulse;
  writeLine(connectBlank);
  writeText(countBefore);
  writeNumber(long(s.valueCount));
  writeText(countAfter);
  writeLine();
  writeLine(pressEnter);
  waitEnter();
  writeLine(applyPower);
  waitEnter();
  writeLine(applyVpp);
  writeLine(vppWarning);
  waitEnter();
  writeLine();
  writeLine(programmingHeading);
  for (size_t i = 0; i < s.valueCount; ++i) programByte(adapter, s.valueTable[i], s.pulseMs);
  writeLine();
  writeLine(vppOff);
  waitEnter();
  clearData(adapter);
  writeLine(powerOff);
  waitEnter();
  writeLine(removeOrVerify);
  writeLine();
}

void romprog(Adapter& adapter) {
  ProgrammerState s;
  clearScreen();
  clearData(adapter);
  writeLine(powerWarning);
  writeLine();
  loadValues(s);
  std::string answer;
  do {
    programPass(adapter, s);
    writeLine(anotherQuestion);
    answer = readName(1);
  } while (answer == "o" || answer == "O");
  writeLine(finished);
}

}  // namespace

}  // namespace romtools

int main(int argc, char** argv) {
  return romtools::runTool(romtools::kToolInfo, argc, argv, romtools::romprog);
}
