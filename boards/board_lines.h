// The boards whose lines the kit knows, by name.
#pragma once

#include "platform/port/port_lines.h"

namespace boards {

// The EPROM adapter first: the bench tools' board is the default of romtrace.
extern const platform::BoardLines* const kBoards[2];

// The board of that name ("adapter", "emulator"), or nullptr.
const platform::BoardLines* findBoard(const char* name);

}  // namespace boards
