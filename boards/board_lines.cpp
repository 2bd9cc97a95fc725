/*
 * Finds a board's line table by scanning a fixed list for its exact, case-sensitive name.
 */
#include "boards/board_lines.h"

#include <cstring>

#include "boards/adapter_lines.h"
#include "boards/emulator_link_lines.h"

namespace boards {

const platform::BoardLines* const kBoards[2] = {&kAdapterLines, &kEmulatorLinkLines};

const platform::BoardLines* findBoard(const char* name) {
  // strcmp reads through name, so it must not be null.
  for (const platform::BoardLines* b : kBoards)
    if (std::strcmp(b->board, name) == 0) return b;
  return nullptr;
}

}  // namespace boards
