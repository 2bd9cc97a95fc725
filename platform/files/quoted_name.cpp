#include "platform/files/quoted_name.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

enum class Charset { Ascii, EightBit, Utf8 };

// The character set named by the locale the environment asks for, as the C
// library finds it: LC_ALL, else LC_CTYPE, else LANG; none, C or POSIX is
// ASCII, a name without a set an 8-bit one.
Charset localeCharset() {
  const char* name = nullptr;
  for (const char* var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    name = std::getenv(var);
    if (name && *name) break;
  }
  if (!name || !*name || std::strcmp(name, "C") == 0 || std::strcmp(name, "POSIX") == 0)
    return Charset::Ascii;
  const char* dot = std::strchr(name, '.');
  if (!dot) return Charset::EightBit;
  const char* set = dot + 1;
  size_t n = std::strcspn(set, "@");
  if ((n == 5 && strncasecmp(set, "utf-8", 5) == 0) || (n == 4 && strncasecmp(set, "utf8", 4) == 0))
    return Charset::Utf8;
  return Charset::EightBit;
}

// The length of the whole, shortest UTF-8 sequence at `at` and its code
// point; 0 when the byte there begins none.
size_t utf8Sequence(std::string_view s, size_t at, unsigned& code) {
  unsigned char c = static_cast<unsigned char>(s[at]);
  size_t length;
  unsigned lowest;  // the least code point of that length (shorter forms are overlong)
  if (c >= 0xC2 && c <= 0xDF) {
    length = 2, lowest = 0x80, code = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    length = 3, lowest = 0x800, code = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    length = 4, lowest = 0x10000, code = c & 0x07;
  } else {
    return 0;
  }
  if (at + length > s.size()) return 0;
  for (size_t i = 1; i < length; ++i) {
    unsigned char next = static_cast<unsigned char>(s[at + i]);
    if ((next & 0xC0) != 0x80) return 0;
    code = code << 6 | (next & 0x3F);
  }
  bool surrogate = code >= 0xD800 && code <= 0xDFFF;
  return code < lowest || surrogate || code > 0x10FFFF ? 0 : length;
}

}  // namespace

NameChar nameCharAt(std::string_view name, size_t at) {
  unsigned char c = static_cast<unsigned char>(name[at]);
  if (c < 0x20 || c == 0x7F) return {1, true};
  if (c < 0x80) return {1, false};
  static const Charset charset = localeCharset();
  switch (charset) {
    case Charset::Ascii:
      return {1, true};
    case Charset::EightBit:
      return {1, c < 0xA0};
    case Charset::Utf8:
      break;
  }
  unsigned code = 0;
  size_t length = utf8Sequence(name, at, code);
  if (length == 0) return {1, true};
  return {length, code < 0xA0};  // C1 as a character
}

std::string shownName(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  showName(name, [&](char c) { out.push_back(c); });
  return out;
}

std::string withShownName(std::string text, std::string_view name) {
  if (name.empty()) return text;
  std::string shown = shownName(name);
  if (shown == name) return text;
  for (size_t at = text.find(name); at != std::string::npos;
       at = text.find(name, at + shown.size())) {
    text.replace(at, name.size(), shown);
  }
  return text;
}

}  // namespace platform
