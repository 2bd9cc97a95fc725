/*
 * Looks up the clear string in terminfo, falling back when loading fails or no bytes come back.
 */
#include "romtools/common/terminal_clear.h"

#include "platform/terminal/terminfo.h"

namespace romtools {

std::string terminalClearSequence(int fd) {
  char seq[256];
  if (platform::loadTerminfo(fd)) {
    if (size_t n = platform::terminfoSequence("clear", seq, sizeof seq)) return std::string(seq, n);
  }
  return "\033[H\033[2J";
}

}  // namespace romtools
