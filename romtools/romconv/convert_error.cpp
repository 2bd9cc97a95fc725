#include "romtools/romconv/convert_error.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "platform/files/quoted_name.h"

namespace romconv {

namespace {

std::vector<std::string> fileNames;

}  // namespace

void setFileNames(const std::vector<std::string>& inputs, const std::vector<std::string>& outputs) {
  fileNames = inputs;
  fileNames.insert(fileNames.end(), outputs.begin(), outputs.end());
}

std::string shownText(std::string line) {
  // The longer names first: a name may hold another ("./a" and "a").
  std::vector<const std::string*> names;
  for (const std::string& name : fileNames) names.push_back(&name);
  std::stable_sort(names.begin(), names.end(), [](const std::string* a, const std::string* b) {
    return a->size() > b->size();
  });
  for (const std::string* name : names) line = platform::withShownName(std::move(line), *name);
  // Any control byte still there came from a file's contents or a name the
  // run does not know: shown as \ooo.
  std::string shown;
  for (size_t at = 0; at < line.size();) {
    platform::NameChar ch = platform::nameCharAt(line, at);
    for (size_t i = 0; i < ch.length; ++i) {
      unsigned char c = static_cast<unsigned char>(line[at + i]);
      if (!ch.escaped) {
        shown += char(c);
        continue;
      }
      char code[5];
      std::snprintf(code, sizeof code, "\\%03o", c);
      shown += code;
    }
    at += ch.length;
  }
  return shown;
}

void fileError(const std::string& path, int err) {
  throw ConvertError{kExitFileError, path + ": " + std::strerror(err)};
}

void formatError(std::string message) {
  throw ConvertError{kExitFormatError, std::move(message)};
}

std::string shownName(const std::string& path, bool output) {
  if (path != "-") return path;
  return output ? "standard output" : "standard input";
}

ThrowingQuit& ThrowingQuit::instance() {
  static ThrowingQuit quit;
  return quit;
}

void ThrowingQuit::fatal_error_errno_v(const char* fmt, va_list ap) {
  systemError_ = true;
  srecord::quit::fatal_error_errno_v(fmt, ap);
}

void ThrowingQuit::warning_v(const char* fmt, va_list ap) {
  char text[1024];
  std::vsnprintf(text, sizeof text, fmt, ap);
  say("romconv: warning: " + shownText(text) + "\n");
}

void ThrowingQuit::nameFile(const std::string& libraryPath, const std::string& shown) {
  for (auto& [from, to] : names_)
    if (from == libraryPath) {
      to = shown;  // a descriptor used again for the next file
      return;
    }
  names_.emplace_back(libraryPath, shown);
}

void ThrowingQuit::dropWarning(const std::string& shown, const std::string& text) {
  dropped_.push_back(shown + ": " + text);
}

// The library's fatal errors and its warnings about a place in a file come
// here: "FILE: LINE: text" or "FILE: LINE: warning: text", which may go on
// over indented lines.
void ThrowingQuit::message_v(const char* fmt, va_list ap) {
  char text[1024];
  std::vsnprintf(text, sizeof text, fmt, ap);
  std::string line;
  for (const char* p = text; *p; ++p) {
    if (!std::isspace(uint8_t(*p))) {
      line += *p;
    } else if (!line.empty() && line.back() != ' ') {
      line += ' ';
    }
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  for (const auto& [from, to] : names_)
    if (line.compare(0, from.size(), from) == 0 && line.compare(from.size(), 1, ":") == 0)
      line.replace(0, from.size(), to);
  constexpr std::string_view kWarning = ": warning: ";
  size_t warning = line.find(kWarning);
  if (warning == std::string::npos) {
    message_ = line;
    return;
  }
  size_t place = line.rfind(": ", warning - 1);  // the file before the line number
  std::string what = line.substr(0, place == std::string::npos ? 0 : place) + ": " +
                     line.substr(warning + kWarning.size());
  for (const std::string& drop : dropped_)
    if (what == drop) return;
  say("romconv: " + shownText(line) + "\n");
}

void ThrowingQuit::say(const std::string& line) {
  if (holding_)
    held_ += line;
  else
    std::fputs(line.c_str(), stderr);
}

void ThrowingQuit::holdWarnings() {
  holding_ = true;
}

void ThrowingQuit::releaseWarnings(bool show) {
  holding_ = false;
  if (show) std::fputs(held_.c_str(), stderr);
  held_.clear();
}

void ThrowingQuit::exit(int) {
  ConvertError error{systemError_ ? kExitFileError : kExitFormatError, message_};
  systemError_ = false;
  message_.clear();
  throw error;
}

}  // namespace romconv
