// Readable names for parameterised cases: "end mark in the middle" becomes
// EndMarkInTheMiddle, for the test's name and what ctest lists.
#pragma once

#include <cctype>
#include <string>

namespace testsupport {

inline std::string testName(const char* words) {
  std::string name;
  bool wordStart = true;
  for (const char* p = words; *p; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (!std::isalnum(c)) {
      wordStart = true;
      continue;
    }
    name += wordStart ? char(std::toupper(c)) : char(c);
    wordStart = false;
  }
  return name;
}

}  // namespace testsupport
