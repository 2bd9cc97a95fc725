// The terminal's own clear sequence, from its terminfo entry.
#pragma once

#include <string>

namespace romtools {

// The "clear" capability of the terminal on `fd`, or the ANSI home and erase
// when the entry has none.
std::string terminalClearSequence(int fd);

}  // namespace romtools
