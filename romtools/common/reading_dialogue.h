// The steps the three reading tools share: the memory connected and powered
// on the operator's word, and the power-off texts at the end.
#pragma once

#include "romtools/common/adapter.h"

namespace romtools {

// Power-off warning, the adapter's address counter reset, then the operator
// connects the memory and switches +5V on; ends with an empty line.
void connectAndPowerMemory(Adapter& adapter);

// After the end text of the run: switch +5V off, remove the memory, Enter
// to leave.
void writePowerOffTexts();

}  // namespace romtools
