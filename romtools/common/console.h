// The operator console of the bench tools: texts on standard output, typed
// lines from standard input (with the terminal's own line editing and echo),
// and Ctrl-C in the part of the PC's Ctrl-Break.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>

#include "romtools/common/value_text.h"

namespace romtools {

constexpr size_t kMaxTypedLine = 126;  // characters kept of a typed line

using ReadFn = std::function<ssize_t(char* buf, size_t size)>;         // like read(2)
using WriteFn = std::function<ssize_t(const char* buf, size_t size)>;  // like write(2)

struct ConsoleState {
  ReadFn readIn;
  WriteFn writeOut;
  bool inTty = false;
  bool outTty = false;
  std::string ahead;  // bytes read from standard input, not yet part of a line
  bool inputEnded = false;
  std::string line;  // the typed line being read, with its line end
  size_t pos = 0;
  bool haveLine = false;
  std::string eAcute = "\xC3\xA9";  // é in the locale's encoding
  std::string clearSequence;
  // On a terminal the console edits and echoes the typed line itself, as it
  // reads it: keys typed during a step are shown only when a question takes
  // them, and nothing lands among the texts meanwhile.
  bool editsLines = false;
  uint8_t eraseKey = 0x7F, killKey = 0x15, endKey = 0x04;  // the terminal's own
  bool utf8Input = false;                                  // Backspace takes a whole character
  // Where the edited line stands in an escape sequence that a key sent (an
  // arrow, a function key): its bytes are no text and do not enter the line.
  enum class Escape : uint8_t { None, AfterEsc, Csi, Ss3 } escape = Escape::None;
};

ConsoleState& console();

// Standard input and output, the locale's é, the terminal's clear sequence;
// on a terminal nothing is echoed but what a question reads (editsLines),
// Ctrl-Z and Ctrl-\ are made ordinary (dropped) keys, and the ^C line is
// the tool's own.
void openConsole();
// Gives the terminal back its first settings.
void closeConsole();
// For tests and fuzzing: a console over the given functions, not a terminal.
void openConsoleOn(ReadFn readIn, WriteFn writeOut);

// Called from the SIGINT handler.
void noteBreak();
// Ends the tool as a Ctrl-C (the ^C line, exit code 255) when one is noted.
void actOnNotedBreak();

// The é for a locale code set name ("UTF-8", "ISO-8859-1", "CP437"...).
std::string eAcuteFor(const std::string& codeset);
// What of a raw line (without its line end) enters the typed line.
std::string typedLine(const std::string& raw, bool fromTerminal);

// The same, fed one byte at a time; keeps only what enters the line.
class LineFilter {
 public:
  explicit LineFilter(bool fromTerminal) : fromTerminal_(fromTerminal) {}
  void add(char ch);
  const std::string& line() const { return line_; }            // a CR held last was the line end
  bool full() const { return line_.size() >= kMaxTypedLine; }  // further bytes change nothing

 private:
  void keep(char ch);
  bool fromTerminal_;
  bool heldCr_ = false;
  std::string line_;
};

void clearScreen();
void writeLine(const std::string& text = {});
void writeText(const std::string& text);
void writeNumber(long value);
void waitEnter();
std::string readName(size_t maxLength);
int16_t readNumber();

}  // namespace romtools
