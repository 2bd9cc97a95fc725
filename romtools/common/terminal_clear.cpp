#include "romtools/common/terminal_clear.h"

#include <curses.h>
#include <term.h>

namespace romtools {

namespace {

std::string* target = nullptr;

int appendToTarget(int c) {
  target->push_back(char(c));
  return c;
}

}  // namespace

std::string terminalClearSequence(int fd) {
  int err = 0;
  if (setupterm(nullptr, fd, &err) == OK) {
    const char* cap = tigetstr(const_cast<char*>("clear"));
    if (cap && cap != reinterpret_cast<const char*>(-1)) {
      std::string seq;
      target = &seq;
      tputs(cap, 1, appendToTarget);  // drops any padding marks
      target = nullptr;
      return seq;
    }
  }
  return "\033[H\033[2J";
}

}  // namespace romtools
