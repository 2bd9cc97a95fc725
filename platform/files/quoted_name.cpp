#include "platform/files/quoted_name.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

// The character set named by the locale the environment asks for, as the C
// library finds it: LC_ALL, else LC_CTYPE, else LANG.
bool localeIsUtf8() {
  const char* name = nullptr;
  for (const char* var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    name = std::getenv(var);
    if (name && *name) break;
  }
  if (!name || !*name) return false;
  const char* dot = std::strchr(name, '.');
  if (!dot) return false;
  const char* set = dot + 1;
  size_t n = std::strcspn(set, "@");
  return (n == 5 && strncasecmp(set, "utf-8", 5) == 0) ||
         (n == 4 && strncasecmp(set, "utf8", 4) == 0);
}

}  // namespace

bool controlInName(unsigned char c) {
  if (c < 0x20 || c == 0x7F) return true;
  static const bool utf8 = localeIsUtf8();
  return c >= 0x80 && c < 0xA0 && !utf8;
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
