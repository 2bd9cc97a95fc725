// A file name as a message shows it, as coreutils shows names: a name with a
// character that could drive the terminal or that the locale cannot show is
// quoted for the shell, each byte of such a character as $'\n' or $'\ooo';
// any other name is shown as it stands. Escaped are C0, DEL, C1 (a byte in
// an 8-bit locale, a UTF-8 character in a UTF-8 one) and every byte that is
// not valid in the locale's encoding (in a UTF-8 locale a byte outside a
// whole, shortest UTF-8 sequence; in the C locale every byte past ASCII).
// Only the message changes: the file opened is the name as given.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// One character of a name: `length` bytes from where it starts (one, or a
// UTF-8 sequence), shown escaped when `escaped`.
struct NameChar {
  size_t length;
  bool escaped;
};

// The character of `name` that starts at byte `at` (< name.size()).
NameChar nameCharAt(std::string_view name, size_t at);

// Hands the shown form of `name` to `put`, one char at a time (nothing is
// allocated).
template <typename Put>
void showName(std::string_view name, Put&& put) {
  bool quoted = false;
  for (size_t at = 0; at < name.size() && !quoted;) {
    NameChar ch = nameCharAt(name, at);
    quoted = ch.escaped;
    at += ch.length;
  }
  if (!quoted) {
    for (char c : name) put(c);
    return;
  }
  auto text = [&](const char* s) {
    while (*s) put(*s++);
  };
  enum { Plain, Dollar } part = Plain;
  put('\'');
  for (size_t at = 0; at < name.size();) {
    NameChar ch = nameCharAt(name, at);
    if (ch.escaped) {
      if (part == Plain) text("'$'");
      part = Dollar;
      for (size_t i = 0; i < ch.length; ++i) {
        unsigned char c = static_cast<unsigned char>(name[at + i]);
        static constexpr char kLetters[] = "abtnvfr";  // \a to \r: 7 to 13
        put('\\');
        if (c >= 7 && c <= 13) {
          put(kLetters[c - 7]);
        } else {
          put(char('0' + (c >> 6)));
          put(char('0' + ((c >> 3) & 7)));
          put(char('0' + (c & 7)));
        }
      }
    } else {
      if (part == Dollar) text("''");
      part = Plain;
      for (size_t i = 0; i < ch.length; ++i) {
        if (name[at + i] == '\'')
          text("'\\''");
        else
          put(name[at + i]);
      }
    }
    at += ch.length;
  }
  put('\'');
}

std::string shownName(std::string_view name);

// `text` with every appearance of `name` in it shown as showName shows it.
std::string withShownName(std::string text, std::string_view name);

}  // namespace platform
