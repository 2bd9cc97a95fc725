#include "romtools/common/console.h"

#include <langinfo.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "platform/files/write_all.h"
#include "platform/terminal/progress_line.h"
#include "platform/terminal/terminal_modes.h"
#include "romtools/common/error_stop.h"
#include "romtools/common/terminal_clear.h"

namespace romtools {

namespace {

volatile sig_atomic_t breakFlag = 0;

// Text constants are kept in UTF-8; the console writes the locale's é.
std::string toConsole(const std::string& text) {
  const std::string utf8 = "\xC3\xA9";
  std::string out;
  size_t from = 0, at;
  while ((at = text.find(utf8, from)) != std::string::npos) {
    out.append(text, from, at - from);
    out += console().eAcute;
    from = at + utf8.size();
  }
  out.append(text, from, std::string::npos);
  return out;
}

void actOnBreak() {
  ConsoleState& c = console();
  if (c.inTty) tcflush(STDIN_FILENO, TCIFLUSH);  // keys typed ahead are dropped
  c.ahead.clear();
  c.haveLine = false;
  static const char caret[] = "^C\n";
  platform::progressErase();
  c.writeOut(caret, sizeof caret - 1);
  stopOnBreak();
}

void checkBreak() {
  actOnNotedEndSignal();
  if (breakFlag) actOnBreak();
}

void emit(const std::string& bytes) {
  checkBreak();
  platform::progressErase();  // every text stays whole and in its place
  platform::progressNoteOutput(bytes.data(), bytes.size());
  ConsoleState& c = console();
  auto write = [&c](const uint8_t* p, size_t n) {
    return c.writeOut(reinterpret_cast<const char*>(p), n);
  };
  int err = platform::writeAllWith(write, bytes.data(), bytes.size());
  if (err != 0) stopWithError(err == platform::kShortWrite ? kErrDiskFull : errorNumberFor(err));
}

// Reads what standard input holds into console().ahead: the count of bytes,
// 0 at its end. A failed read is the error stop.
size_t readMore() {
  ConsoleState& c = console();
  for (;;) {
    char buf[4096];
    ssize_t n = c.readIn(buf, sizeof buf);
    if (n < 0 && errno == EINTR) {
      checkBreak();
      continue;
    }
    if (n < 0) stopWithError(errorNumberFor(errno));
    checkBreak();
    c.ahead.append(buf, size_t(n));
    return size_t(n);
  }
}

// As much as a terminal's own line editing keeps of a line.
constexpr size_t kEditedLineRoom = 4095;

// True when `ch` belongs to an escape sequence that a key sends (ESC [
// parameters final, or ESC O letter: the arrows, the function keys): it is
// dropped, as the DOS line input ignored the extended keys. Any other byte
// after ESC, and a control byte or one past ASCII within a sequence, breaks
// it off and counts as itself.
bool inKeySequence(uint8_t ch) {
  using Escape = ConsoleState::Escape;
  Escape& e = console().escape;
  if (ch == 0x1B) {
    e = Escape::AfterEsc;
    return true;
  }
  Escape was = e;
  e = Escape::None;
  if (was == Escape::None || ch < 0x20 || ch >= 0x7F) return false;
  switch (was) {
    case Escape::AfterEsc:
      if (ch == '[') e = Escape::Csi;
      if (ch == 'O') e = Escape::Ss3;
      return e != Escape::None;
    case Escape::Csi:
      if (ch < 0x40) e = Escape::Csi;  // parameters and intermediates, up to the final byte
      return true;
    default:  // the letter after ESC O
      return true;
  }
}

// One more byte of the typed input: false while it does not end the line.
// Backspace, the terminal's erase and kill keys edit the line; other control
// keys and the sequences of keys like the arrows do nothing; what enters the
// line is echoed.
bool editLine(std::string& raw, uint8_t ch, bool& ended) {
  ConsoleState& c = console();
  if (inKeySequence(ch)) return false;
  auto eraseOne = [&] {
    if (raw.empty()) return;
    size_t n = raw.size() - 1;
    while (c.utf8Input && n > 0 && (uint8_t(raw[n]) & 0xC0) == 0x80) --n;
    raw.erase(n);
    emit("\b \b");
  };
  if (ch == '\n' || ch == '\r') {
    emit("\n");
    return true;
  }
  auto is = [](uint8_t key, uint8_t ch) { return key != _POSIX_VDISABLE && ch == key; };
  if (is(c.endKey, ch)) {
    if (raw.empty()) ended = true;  // at the start of a line, the end of input
    return true;
  }
  if (is(c.eraseKey, ch) || ch == 0x08 || ch == 0x7F) {
    eraseOne();
  } else if (is(c.killKey, ch)) {
    while (!raw.empty()) eraseOne();
  } else if (ch >= 0x20 && raw.size() < kEditedLineRoom) {
    raw += char(ch);
    emit(std::string(1, char(ch)));
  }
  return false;
}

// nextLine on a terminal: the line edited and echoed as its bytes are taken.
void nextEditedLine() {
  ConsoleState& c = console();
  std::string raw;
  bool ended = false;
  for (bool done = false; !done;) {
    size_t used = 0;
    while (!done && used < c.ahead.size()) done = editLine(raw, uint8_t(c.ahead[used++]), ended);
    c.ahead.erase(0, used);
    if (done) break;
    if (readMore() == 0) {
      ended = raw.empty();
      break;
    }
  }
  if (ended) {
    c.inputEnded = true;
    stopWithError(kErrConsoleEnded);
  }
  c.line = typedLine(raw, true) + '\n';
  c.pos = 0;
  c.haveLine = true;
}

// Reads the next typed line into console().line, with a line end. The line
// is filtered as its bytes come, so a line of any length (binary junk on a
// pipe) takes no more memory than the part that is kept.
void nextLine() {
  checkBreak();
  ConsoleState& c = console();
  if (c.editsLines) return nextEditedLine();
  LineFilter typed(c.inTty);
  bool gotAny = false;
  for (;;) {
    size_t nl = c.ahead.find('\n');
    size_t take = nl == std::string::npos ? c.ahead.size() : nl;
    for (size_t i = 0; i < take && !typed.full(); ++i) typed.add(c.ahead[i]);
    gotAny = gotAny || take > 0;
    if (nl != std::string::npos) {
      c.ahead.erase(0, nl + 1);
      gotAny = true;
      break;
    }
    c.ahead.clear();
    if (c.inputEnded) {
      if (!gotAny) stopWithError(kErrConsoleEnded);
      break;  // a last line without its line end
    }
    if (readMore() == 0) {
      // A terminal's Ctrl-D ends a started line; at the start of a line it is
      // the end of input, as it always is on a pipe or file.
      if (c.inTty && gotAny) break;
      c.inputEnded = true;
    }
  }
  c.line = typed.line() + '\n';
  c.pos = 0;
  c.haveLine = true;
}

// The typed lines as a stream for the value reader.
class TypedLines final : public TextSource {
 public:
  int peek() override {
    ConsoleState& c = console();
    if (!c.haveLine) nextLine();
    return uint8_t(c.line[c.pos]);
  }
  void advance() override {
    ConsoleState& c = console();
    if (!c.haveLine) nextLine();
    if (++c.pos >= c.line.size()) c.haveLine = false;
  }
};

void dropLine() {
  console().haveLine = false;
}

// Waits for typed input with Ctrl-C and the ending signals let through only
// inside ppoll, so that one that comes just after the last check still ends
// the wait.
ssize_t readStdin(char* buf, size_t n) {
  sigset_t interrupt, old;
  sigemptyset(&interrupt);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&interrupt, sig);
  sigprocmask(SIG_BLOCK, &interrupt, &old);
  int ready = 1;
  if (!breakFlag && !endSignalNoted()) {
    pollfd in{STDIN_FILENO, POLLIN, 0};
    ready = ppoll(&in, 1, nullptr, &old);
  }
  int saved = errno;
  sigprocmask(SIG_SETMASK, &old, nullptr);
  if (breakFlag || endSignalNoted()) {
    errno = EINTR;
    return -1;
  }
  if (ready < 0) {
    errno = saved;
    return -1;
  }
  return ::read(STDIN_FILENO, buf, n);
}

}  // namespace

ConsoleState& console() {
  static ConsoleState state;
  return state;
}

void noteBreak() {
  breakFlag = 1;
}
void actOnNotedBreak() {
  checkBreak();
}

std::string eAcuteFor(const std::string& codeset) {
  std::string cs;
  for (char ch : codeset) {
    if (ch != '-' && ch != '_') cs += char(std::toupper(uint8_t(ch)));
  }
  if (cs == "CP437" || cs == "IBM437" || cs == "437" || cs == "CP850" || cs == "IBM850")
    return "\x82";
  if (cs.rfind("ISO8859", 0) == 0 || cs == "CP1252" || cs == "WINDOWS1252" || cs == "LATIN1")
    return "\xE9";
  return "\xC3\xA9";  // UTF-8, and the rule for anything else
}

void LineFilter::add(char ch) {
  if (heldCr_) keep('\r');                 // not the line end after all
  heldCr_ = !fromTerminal_ && ch == '\r';  // CR LF ends a line from a pipe or file
  if (!heldCr_) keep(ch);
}

void LineFilter::keep(char ch) {
  uint8_t c = uint8_t(ch);
  if (line_.size() >= kMaxTypedLine) return;
  if (c == kEndOfDataMark) return;  // never part of a typed line
  if (c == 0) return;               // nor a NUL, which no file name can hold
  if (fromTerminal_ && (c < 0x20 || c == 0x7F)) return;
  line_ += ch;
}

std::string typedLine(const std::string& raw, bool fromTerminal) {
  LineFilter typed(fromTerminal);
  for (char ch : raw) typed.add(ch);
  return typed.line();
}

void openConsole() {
  ConsoleState& c = console();
  c = ConsoleState{};
  c.readIn = readStdin;
  c.writeOut = [](const char* buf, size_t n) { return ::write(STDOUT_FILENO, buf, n); };
  c.inTty = isatty(STDIN_FILENO);
  c.outTty = isatty(STDOUT_FILENO);
  const char* codeset = nl_langinfo(CODESET);
  c.eAcute = eAcuteFor(codeset ? codeset : "");
  if (c.outTty) c.clearSequence = terminalClearSequence(STDOUT_FILENO);
  if (c.inTty && platform::saveTerminalModes()) {
    const termios& first = platform::savedTerminalModes();
    termios t = first;
    // The console echoes what a question reads, and nothing else: keys typed
    // during a step wait unseen. The tool writes the ^C line itself; NOFLSH
    // keeps the terminal from throwing away texts not yet shown; the tool
    // drops the keys typed ahead itself.
    t.c_lflag &= ~tcflag_t(ECHO | ECHOE | ECHOK | ECHONL | ECHOCTL | ICANON);
    t.c_lflag |= NOFLSH;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    t.c_cc[VSUSP] = _POSIX_VDISABLE;  // Ctrl-Z and Ctrl-\ are keys like any other,
    t.c_cc[VQUIT] = _POSIX_VDISABLE;  // and dropped from the typed line
    c.editsLines = true;
    c.eraseKey = first.c_cc[VERASE];
    c.killKey = first.c_cc[VKILL];
    c.endKey = first.c_cc[VEOF];
    c.utf8Input = first.c_iflag & IUTF8;
    platform::setTerminalModes(t);
  }
}

void closeConsole() {
  platform::restoreTerminalModes();
}

void openConsoleOn(ReadFn readIn, WriteFn writeOut) {
  ConsoleState& c = console();
  c = ConsoleState{};
  c.readIn = std::move(readIn);
  c.writeOut = std::move(writeOut);
  breakFlag = 0;
}

void clearScreen() {
  checkBreak();
  if (console().outTty) emit(console().clearSequence);
  platform::progressNoteHome();
}

void writeLine(const std::string& text) {
  emit(toConsole(text) + "\n");
}

void writeText(const std::string& text) {
  emit(toConsole(text));
}

void writeNumber(long value) {
  emit(std::to_string(value));
}

void waitEnter() {
  nextLine();
  dropLine();
}

std::string readName(size_t maxLength) {
  nextLine();
  ConsoleState& c = console();
  std::string name = c.line.substr(0, c.line.size() - 1).substr(0, maxLength);
  dropLine();
  return name;
}

int16_t readNumber() {
  TypedLines lines;
  int16_t value = readValue(lines);
  dropLine();  // the rest of the line that held the answer
  return value;
}

}  // namespace romtools
