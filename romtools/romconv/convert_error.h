// How a conversion fails: an exit code and one message line, thrown inside
// the converter and handed back as its result.
#pragma once

#include <srecord/quit.h>

#include <cstdarg>
#include <string>
#include <utility>
#include <vector>

namespace romconv {

constexpr int kExitFileError = 1;    // a file that cannot be read, made or written
constexpr int kExitFormatError = 2;  // bad content, options or usage

struct ConvertError {
  int exitCode;
  std::string message;  // without the program name and line end
};

// "PATH: reason" for the Linux error `err`.
[[noreturn]] void fileError(const std::string& path, int err);
[[noreturn]] void formatError(std::string message);
// The name a message gives a path: "-" is standard input or output.
std::string shownName(const std::string& path, bool output);
// The files of the run, whose names a message line shows as
// platform::showName shows them (the library's messages name them as given).
void setFileNames(const std::vector<std::string>& inputs, const std::vector<std::string>& outputs);
std::string shownText(std::string line);

// libsrecord reports through a quit object; this one turns its reports into
// a ConvertError (a report with an operating-system error is a file error).
class ThrowingQuit final : public srecord::quit {
 public:
  static ThrowingQuit& instance();
  void fatal_error_errno_v(const char* fmt, va_list ap) override;
  void warning_v(const char* fmt, va_list ap) override;
  // The library's messages about `libraryPath` name `shown` instead.
  void nameFile(const std::string& libraryPath, const std::string& shown);
  // The library's warning `text` about the file `shown` is not shown: romconv
  // has checked that case itself. Every other warning is shown, as one line.
  void dropWarning(const std::string& shown, const std::string& text);
  // Warnings are kept from now on, until released: shown, or dropped when
  // the input they are about could not be read whole.
  void holdWarnings();
  void releaseWarnings(bool show);

 protected:
  void message_v(const char* fmt, va_list ap) override;
  void exit(int status) override;

 private:
  std::string message_;
  bool systemError_ = false;
  std::vector<std::pair<std::string, std::string>> names_;
  std::vector<std::string> dropped_;  // whole lines
  bool holding_ = false;
  std::string held_;  // lines
  void say(const std::string& line);
};

}  // namespace romconv
