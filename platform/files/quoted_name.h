// A file name as a message shows it: a name with control bytes (C0, DEL, and
// C1 where the locale is not UTF-8) is quoted for the shell, its control
// bytes as $'\n' or $'\ooo' (coreutils shows names so), so that no name can
// drive the terminal; any other name is shown as it stands. Only the message
// changes: the file opened is the name as given.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// True when byte `c` of a name is shown escaped.
bool controlInName(unsigned char c);

// Hands the shown form of `name` to `put`, one char at a time (nothing is
// allocated).
template <typename Put>
void showName(std::string_view name, Put&& put) {
  bool quoted = false;
  for (unsigned char c : name) quoted = quoted || controlInName(c);
  if (!quoted) {
    for (char c : name) put(c);
    return;
  }
  auto text = [&](const char* s) {
    while (*s) put(*s++);
  };
  enum { Plain, Dollar } part = Plain;
  put('\'');
  for (unsigned char c : name) {
    if (controlInName(c)) {
      if (part == Plain) text("'$'");
      part = Dollar;
      static constexpr char kLetters[] = "abtnvfr";  // \a to \r: 7 to 13
      if (c >= 7 && c <= 13) {
        put('\\');
        put(kLetters[c - 7]);
      } else {
        put('\\');
        put(char('0' + (c >> 6)));
        put(char('0' + ((c >> 3) & 7)));
        put(char('0' + (c & 7)));
      }
      continue;
    }
    if (part == Dollar) text("''");
    part = Plain;
    if (c == '\'')
      text("'\\''");
    else
      put(char(c));
  }
  put('\'');
}

std::string shownName(std::string_view name);

// `text` with every appearance of `name` in it shown as showName shows it.
std::string withShownName(std::string text, std::string_view name);

}  // namespace platform
