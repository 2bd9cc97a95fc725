#include "romtools/common/terminal_clear.h"

#include "platform/terminal/terminfo.h"

namespace romtools {

std::string terminalClearSequence(int fd) {
  if (platform::loadTerminfo(fd)) {
    if (const char* cap = platform::terminfoString("clear")) {
      char seq[256];
      return std::string(seq, platform::copyWithoutPadding(cap, seq, sizeof seq));
    }
  }
  return "\033[H\033[2J";
}

}  // namespace romtools
