#include "romtools/common/reading_dialogue.h"

#include "romtools/common/console.h"
#include "romtools/common/tool_texts.h"

namespace romtools {

void connectAndPowerMemory(Adapter& adapter) {
  writeLine(texts::kPowerOffWarning);
  beginRead(adapter);
  writeLine(texts::kConnectToRead);
  waitEnter();
  clearScreen();
  writeLine(texts::kApplyPower);
  waitEnter();
  writeLine();
}

void writePowerOffTexts() {
  writeLine(texts::kSwitchOff);
  writeLine(texts::kRemoveMemory);
  writeLine(texts::kPressToLeave);
}

}  // namespace romtools
