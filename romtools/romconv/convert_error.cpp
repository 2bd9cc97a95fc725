#include "romtools/romconv/convert_error.h"

#include <cstdio>
#include <cstring>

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
  for (const std::string& name : fileNames) line = platform::withShownName(std::move(line), name);
  return line;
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
  std::fprintf(stderr, "romconv: warning: %s\n", shownText(text).c_str());
}

void ThrowingQuit::message_v(const char* fmt, va_list ap) {
  char text[1024];
  std::vsnprintf(text, sizeof text, fmt, ap);
  message_ = text;
}

void ThrowingQuit::exit(int) {
  ConvertError error{systemError_ ? kExitFileError : kExitFormatError, message_};
  systemError_ = false;
  message_.clear();
  throw error;
}

}  // namespace romconv
