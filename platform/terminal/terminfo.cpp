/*
 * Looks up string capabilities through curses' terminfo calls and strips their padding marks for
 * raw writes; an entry must be loaded before any lookup.
 */
#include "platform/terminal/terminfo.h"

#include <curses.h>
#include <term.h>

#include <cstring>

namespace platform {

bool loadTerminfo(int fd) {
  // A second setupterm would drop the first entry and every string taken
  // from it.
  static const bool loaded = [fd] {
    int err = 0;
    // With err passed, setupterm returns on failure; given a null pointer it would print a message
    // and exit the program.
    return setupterm(nullptr, fd, &err) == OK;
  }();
  return loaded;
}

const char* terminfoString(const char* name) {
  const char* s = tigetstr(const_cast<char*>(name));
  return s == reinterpret_cast<const char*>(-1) ? nullptr : s;  // -1: not a string capability
}

size_t copyWithoutPadding(const char* sequence, char* out, size_t size) {
  size_t used = 0;
  for (const char* p = sequence; *p != '\0'; ++p) {
    if (p[0] == '$' && p[1] == '<') {
      const char* end = std::strchr(p, '>');
      if (end != nullptr) {
        p = end;
        continue;
      }
    }
    // Tested as used + 1 so that size 0 stores nothing; a $< without its > is copied as text.
    if (used + 1 < size) out[used++] = *p;
  }
  if (size > 0) out[used] = '\0';
  return used;
}

size_t terminfoSequence(const char* name, char* out, size_t size) {
  const char* s = terminfoString(name);
  if (s == nullptr) {
    if (size > 0) out[0] = '\0';
    return 0;
  }
  return copyWithoutPadding(s, out, size);
}

}  // namespace platform
