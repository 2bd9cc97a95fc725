/*
 * Holds the operator's dialogue around a reading job, each hands-on step blocking in waitEnter
 * until it is confirmed.
 */
#include "romtools/common/reading_dialogue.h"

#include "romtools/common/console.h"
#include "romtools/common/error_stop.h"
#include "romtools/common/job_progress.h"
#include "romtools/common/tool_texts.h"

namespace romtools {

namespace {

void writePowerOffTexts() {
  writeLine(texts::kSwitchOff);
  writeLine(texts::kRemoveMemory);
  writeLine(texts::kPressToLeave);
}

}  // namespace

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

void endReadingJob(EndSpacing spacing, const char* doneText,
                   const std::function<int()>& closeFile) {
  endJobProgress();
  if (spacing == EndSpacing::ClearScreen) {
    clearScreen();
  } else {
    writeLine();
  }
  writeLine(doneText);
  writePowerOffTexts();
  // Closing comes before the last wait: a failed close ends the tool in stopWithError, which does
  // not return, so the operator is not asked for Enter first.
  if (closeFile) {
    if (int e = closeFile()) stopWithError(e);
  }
  waitEnter();
}

}  // namespace romtools
