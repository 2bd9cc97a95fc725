#include "romtools/romconv/convert_error.h"

#include <cstdio>
#include <cstring>

namespace romconv {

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
  std::fprintf(stderr, "romconv: warning: %s\n", text);
}

void ThrowingQuit::nameFile(const std::string& libraryPath, const std::string& shown) {
  names_.emplace_back(libraryPath, shown);
}

void ThrowingQuit::message_v(const char* fmt, va_list ap) {
  char text[1024];
  std::vsnprintf(text, sizeof text, fmt, ap);
  std::string line = text;
  for (const auto& [from, to] : names_)
    if (line.compare(0, from.size(), from) == 0 && line.compare(from.size(), 1, ":") == 0)
      line.replace(0, from.size(), to);
  message_ = line;
}

void ThrowingQuit::exit(int) {
  ConvertError error{systemError_ ? kExitFileError : kExitFormatError, message_};
  systemError_ = false;
  message_.clear();
  throw error;
}

}  // namespace romconv
