#include "romtools/common/reading_dialogue.h"

#include "romtools/common/console.h"
#include "romtools/common/tool_texts.h"

namespace romtools {

void connectAndPowerMemory(Adapter& adapter) {
  writeLine(texts::powerOffWarning);
  beginRead(adapter);
  writeLine(texts::connectToRead);
  waitEnter();
  clearScreen();
  writeLine(texts::applyPower);
  waitEnter();
  writeLine();
}

void writePowerOffTexts() {
  writeLine(texts::switchOff);
  writeLine(texts::removeMemory);
  writeLine(texts::pressToLeave);
}

}  // namespace romtools
