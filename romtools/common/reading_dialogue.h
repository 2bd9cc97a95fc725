// The steps the three reading tools share: the memory connected and powered
// on the operator's word, and the end of the job.
#pragma once

#include <functional>

#include "romtools/common/adapter.h"

namespace romtools {

// Power-off warning, the adapter's address counter reset, then the operator
// connects the memory and switches +5V on; ends with an empty line.
void connectAndPowerMemory(Adapter& adapter);

// What sets the end text apart from the job's own lines.
enum class EndSpacing { ClearScreen, EmptyLine };

// The end of a reading job: the status line goes, the screen is cleared or an
// empty line written, then come `doneText` and the power-off texts (switch
// +5V off, remove the memory, Enter to leave); `closeFile`, when given,
// closes the job's file (an error number stops the tool); then the tool
// waits for Enter.
void endReadingJob(EndSpacing spacing, const char* doneText,
                   const std::function<int()>& closeFile = {});

}  // namespace romtools
