// Direct mode of the screen layer: the full screen is taken over, cells are
// written into the emulated video memory, and the terminal shows it.
#pragma once

#include <cstdint>

#include "platform/terminal/terminal.h"

namespace smk {

// Takes the screen over (first call) or only clears it (already taken over).
void openScreen();
// Gives the screen back to DOS mode; only called while it is taken over.
void closeScreen();
// A framed, filled box; leaves textAttribute at `frame`.
void drawBox(uint8_t left, uint8_t top, uint8_t innerWidth, uint8_t innerHeight);
// A separator line from the box's left side to its right side.
void drawSeparator(uint8_t column, uint8_t row, uint8_t innerWidth);

// Shows video memory on the display now.
void showScreen();

// The display the views use: the terminal unless a test put another in.
platform::Display& display();
void setDisplay(platform::Display* d);
// The terminal again, not taken over, its exit hook to be added again.
void resetDisplay();

}  // namespace smk
