// The setup menu: edits the current setup record and moves between the ten
// setup slots. The caller decides whether the setup file is saved.
#pragma once

#include <cstdint>

#include "emuhost/ui/screen_views.h"

namespace smk {

void drawSetupScreen();
void drawSetupFields();
// Draws each field of an option field list with its current option
// highlighted.
void drawOptionFields(const uint8_t* list);
// Next option of a byte variable, from the last one back to 0.
void cycleOption(uint8_t& variable, uint8_t count);

}  // namespace smk
