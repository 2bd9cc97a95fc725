#include "platform/terminal/terminal.h"

#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include <curses.h>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>

#include "platform/files/write_all.h"
#include "platform/signals/deadly_signals.h"
#include "platform/terminal/console_picture.h"
#include "platform/terminal/terminal_cp437.h"
#include "platform/terminal/terminal_modes.h"
#include "platform/terminal/terminfo.h"
#include "platform/time/monotonic.h"

namespace platform {
namespace {

// What a signal handler needs to give the terminal back: the terminal modes
// found before the first take-over and the sequences that leave the
// alternate screen; on a terminal without one, the clear sequence, after
// which the command-line lines are painted back. Only async-signal-safe calls
// use it.
struct RestoreState {
  volatile sig_atomic_t active = 0;
  bool haveModes = false;
  int fd = -1;
  struct termios modes;
  char sequence[256];
  size_t sequenceLength = 0;
  bool paintPicture = false;
  char clear[64];
  size_t clearLength = 0;
  int winchPipe[2] = {-1, -1};
  bool handlersInstalled = false;
  bool atExitInstalled = false;
};
RestoreState restore;

// A terminal without an alternate screen still shows the view: clear it and
// write the command-line lines again, as the PC's saved screen came back.
void paintPicture() {
  (void)writeAll(restore.fd, restore.clear, restore.clearLength);
  struct winsize ws;
  int rows = ioctl(restore.fd, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 ? ws.ws_row : kScreenRows;
  consolePicture().paint(restore.fd, rows);
}

void restoreTerminalNow() {
  restoreTerminalModes();  // a job's quiet modes
  if (!restore.active) return;
  restore.active = 0;
  (void)writeAll(restore.fd, restore.sequence, restore.sequenceLength);
  if (restore.haveModes) tcsetattr(restore.fd, TCSANOW, &restore.modes);
  if (restore.paintPicture) paintPicture();
}

void onResize(int) {
  int saved = errno;
  char b = 1;
  ssize_t ignored = write(restore.winchPipe[1], &b, 1);
  (void)ignored;
  errno = saved;
}

void installHandlers() {
  if (restore.handlersInstalled) return;
  restore.handlersInstalled = true;
  // A deadly signal or a fault gives the terminal back.
  setDeadlyAction(DeadlyAction::RestoreTerminal, restoreTerminalNow);
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sigemptyset(&sa.sa_mask);
  if (pipe(restore.winchPipe) == 0) {
    for (int fd : restore.winchPipe) {
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
      fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    sa.sa_handler = onResize;
    sa.sa_flags = SA_RESTART;
    sigaction(SIGWINCH, &sa, nullptr);  // before ncurses starts, so it keeps ours
  }
}

bool haveCapability(const char* capability) {
  const char* s = terminfoString(capability);
  return s != nullptr && *s != '\0';
}

void appendSequence(const char* capability, char* buffer, size_t size, size_t& length) {
  length += terminfoSequence(capability, buffer + length, size - length);
}

// Wide characters need a UTF-8 locale; a plain C locale gets C.UTF-8.
void selectLocale() {
  std::setlocale(LC_CTYPE, "");
  const char* codeset = nl_langinfo(CODESET);
  if (codeset == nullptr || std::strcmp(codeset, "UTF-8") != 0) std::setlocale(LC_CTYPE, "C.UTF-8");
}

// Ctrl-\, Ctrl-S and Ctrl-Q are keys of the view, as on the PC: no SIGQUIT
// from the keyboard, and no flow control that would freeze the screen while
// the keys typed after Ctrl-S still act. Ctrl-C still interrupts. ncurses
// keeps these modes for every later take-over and gives the first ones back.
void ownKeys(int fd) {
  struct termios t;
  if (tcgetattr(fd, &t) != 0) return;
  t.c_cc[VQUIT] = _POSIX_VDISABLE;
  t.c_iflag &= ~tcflag_t(IXON);
  tcsetattr(fd, TCSANOW, &t);
  def_prog_mode();
}

void atExitRestore() {
  terminalDisplay().giveBack();
}

uint64_t nowMs() {
  return monotonicNs() / kNsPerMs;
}

// PC colour numbers (blue = 1, red = 4) to curses ones (red = 1, blue = 4).
constexpr short kCursesColour[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                    COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

short colourPair(int fg, int bg) {
  return short((fg ^ 7) * 8 + bg);
}

constexpr char kEnlarge[] = "Please enlarge the terminal to at least 80 x 25";

}  // namespace

TerminalDisplay::TerminalDisplay(FILE* out, int inFd, const char* termName)
    : out_(out), inFd_(inFd), termName_(termName) {}

TerminalDisplay::~TerminalDisplay() {
  giveBack();
}

bool TerminalDisplay::takeOver(std::string& error) {
  if (active_) return true;
  int outFd = fileno(out_);
  if (screen_ == nullptr) {
    if (termName_ == nullptr && (!isatty(inFd_) || outFd < 0 || !isatty(outFd))) {
      error = "the full-screen view needs a terminal on standard input and output";
      return false;
    }
    const char* name = termName_ != nullptr ? termName_ : std::getenv("TERM");
    if (name == nullptr || *name == '\0') {
      error = "TERM is not set";
      return false;
    }
    selectLocale();
    restore.fd = outFd;
    restore.haveModes = outFd >= 0 && tcgetattr(outFd, &restore.modes) == 0;
    installHandlers();
    std::fflush(out_);
    FILE* in = fdopen(dup(inFd_), "r");
    SCREEN* s = in != nullptr ? newterm(name, out_, in) : nullptr;
    if (s == nullptr) {
      error = std::string("cannot use the terminal type ") + name;
      return false;
    }
    // A terminal that cannot place the cursor (dumb, a hard-copy one) would
    // show the views as one long line of junk.
    if (terminfoString("cup") == nullptr) {
      endwin();
      delscreen(s);
      std::fclose(in);
      error = std::string("cannot use the terminal type ") + name + ": it cannot move the cursor";
      return false;
    }
    screen_ = s;
    set_term(s);
    cbreak();  // Ctrl-C still interrupts; it gives the terminal back
    noecho();
    nonl();
    keypad(stdscr, FALSE);  // keys are decoded here, from the raw bytes
    meta(stdscr, TRUE);
    intrflush(stdscr, FALSE);
    leaveok(stdscr, TRUE);
    ownKeys(outFd);
    if (has_colors() && start_color() == OK) {
      // Pair 0 stays the terminal's own colours and stands for light grey on
      // black, the PC's usual text; every other pair is made here.
      if (COLORS >= 16 && COLOR_PAIRS >= 128) {
        colourMode_ = ColourMode::Sixteen;
      } else if (COLORS >= 8 && COLOR_PAIRS >= 64) {
        colourMode_ = ColourMode::Eight;
      }
      for (int fg = 0; fg < int(colourMode_); ++fg)
        for (int bg = 0; bg < 8; ++bg)
          if (colourPair(fg, bg) != 0)
            init_pair(colourPair(fg, bg), short(kCursesColour[fg & 7] + (fg & 8)),
                      kCursesColour[bg]);
    }
    restore.sequenceLength = 0;
    for (const char* cap : {"sgr0", "cnorm", "rmkx", "rmcup"})
      appendSequence(cap, restore.sequence, sizeof restore.sequence, restore.sequenceLength);
    restore.clearLength = 0;
    appendSequence("clear", restore.clear, sizeof restore.clear, restore.clearLength);
    restore.paintPicture =
        restore.clearLength > 0 && !(haveCapability("smcup") && haveCapability("rmcup"));
    loadKeyMap();
    if (!restore.atExitInstalled) std::atexit(atExitRestore);  // once, whatever the displays
    restore.atExitInstalled = true;
  } else {
    std::fflush(out_);
    set_term(static_cast<SCREEN*>(screen_));
    reset_prog_mode();
    clearok(curscr, TRUE);
  }
  curs_set(0);
  active_ = true;
  restore.active = 1;
  handleResize();
  if (haveCells_) drawAll();
  return true;
}

void TerminalDisplay::giveBack() {
  if (!active_) return;
  active_ = false;
  restore.active = 0;
  endwin();  // leaves the alternate screen and the terminal modes as found
  std::fflush(out_);
  if (restore.paintPicture) paintPicture();
}

void TerminalDisplay::loadKeyMap() {
  keys_.count = 0;
  struct {
    const char* cap;
    uint8_t code;
  } const kCaps[] = {
      {"kcuu1", key::kUp},     {"kcud1", key::kDown},    {"kcub1", key::kLeft},
      {"kcuf1", key::kRight},  {"khome", key::kHome},    {"kend", key::kEnd},
      {"kpp", key::kPgUp},     {"knp", key::kPgDn},      {"kich1", key::kInsert},
      {"kdch1", key::kDelete}, {"kcbt", key::kShiftTab}, {"kent", key::kEnter},
      {"kf1", key::kF1},       {"kf2", key::kF1 + 1},    {"kf3", key::kF1 + 2},
      {"kf4", key::kF1 + 3},   {"kf5", key::kF1 + 4},    {"kf6", key::kF1 + 5},
      {"kf7", key::kF1 + 6},   {"kf8", key::kF1 + 7},    {"kf9", key::kF1 + 8},
      {"kf10", key::kF1 + 9},  {"kf11", key::kF11},      {"kf12", key::kF12},
      {"kb2", key::kCentre},   {"ka1", key::kHome},      {"kc1", key::kEnd},
      {"ka3", key::kPgUp},     {"kc3", key::kPgDn},      {"kbs", key::kBackspace},
  };
  for (const auto& c : kCaps) {
    if (const char* s = terminfoString(c.cap)) keys_.add(s, c.code);
  }
}

void TerminalDisplay::handleResize() {
  char drain[64];
  while (restore.winchPipe[0] >= 0 && read(restore.winchPipe[0], drain, sizeof drain) > 0) {
  }
  struct winsize ws;
  int fd = fileno(out_);
  if (fd >= 0 && ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0 &&
      (ws.ws_row != LINES || ws.ws_col != COLS))
    resize_term(ws.ws_row, ws.ws_col);
  top_ = (LINES - kScreenRows) / 2;
  left_ = (COLS - kScreenColumns) / 2;
  tooSmall_ = LINES < kScreenRows || COLS < kScreenColumns;
  fullRedraw_ = true;
  // The terminal keeps what it showed before the resize, where ncurses
  // believes the new rows and columns are blank: clear it all on the redraw.
  clearok(curscr, TRUE);
}

void TerminalDisplay::drawCell(int index, uint16_t cell) {
  uint8_t attr = cell >> 8;
  wchar_t text[2] = {static_cast<wchar_t>(cp437ToUnicode(cell & 0xFF)), 0};
  attr_t a = A_NORMAL;
  short pair = 0;
  int fg = attr & 0x0F, bg = (attr >> 4) & 0x07;
  if (attr & 0x80) a |= A_BLINK;
  if (colourMode_ == ColourMode::Sixteen) {
    pair = colourPair(fg, bg);
  } else if (colourMode_ == ColourMode::Eight) {
    pair = colourPair(fg & 7, bg);
    if (fg & 8) a |= A_BOLD;
  } else {
    // As the monochrome adapter shows attributes: a background means reverse
    // video, foreground 1 underline, bit 3 intensity, 0 on 0 nothing.
    if (bg != 0) a |= A_REVERSE;
    if ((fg & 7) == 1 && bg == 0) a |= A_UNDERLINE;
    if (fg & 8) a |= A_BOLD;
    if (bg == 0 && (fg & 7) == 0) text[0] = L' ';
  }
  cchar_t cc;
  setcchar(&cc, text, a, pair, nullptr);
  mvadd_wch(top_ + index / kScreenColumns, left_ + index % kScreenColumns, &cc);
}

void TerminalDisplay::drawAll() {
  if (!active_) return;
  if (fullRedraw_) {
    erase();
    if (tooSmall_) {
      int n = static_cast<int>(sizeof kEnlarge) - 1;
      mvaddnstr(LINES / 2, COLS > n ? (COLS - n) / 2 : 0, kEnlarge, COLS);
    }
  }
  if (!tooSmall_) {
    for (int i = 0; i < kScreenCells; ++i) {
      if (fullRedraw_ || cells_[i] != shown_[i]) {
        drawCell(i, cells_[i]);
        shown_[i] = cells_[i];
      }
    }
  }
  fullRedraw_ = false;
  refresh();
}

void TerminalDisplay::show(const uint16_t* cells) {
  // A resize while no key is awaited (a download's progress) is taken here.
  struct pollfd winch = {restore.winchPipe[0], POLLIN, 0};
  if (active_ && winch.fd >= 0 && poll(&winch, 1, 0) > 0) handleResize();
  std::memcpy(cells_, cells, sizeof cells_);
  haveCells_ = true;
  drawAll();
}

int TerminalDisplay::takeBufferedKey(bool complete) {
  while (inputLength_ > 0) {
    DecodedKey d = decodeKey(input_, inputLength_, complete, &keys_);
    if (d.consumed == 0) return -2;  // wait for the rest of a sequence
    std::memmove(input_, input_ + d.consumed, inputLength_ - d.consumed);
    inputLength_ -= d.consumed;
    if (d.key >= 0) return d.key;
  }
  return -1;
}

int TerminalDisplay::readKey(int timeoutMs) {
  if (inputEnded_) {
    int k = takeBufferedKey(true);
    return k >= 0 ? k : key::kEsc;
  }
  uint64_t deadline = timeoutMs < 0 ? 0 : nowMs() + uint64_t(timeoutMs);
  bool looked = false;  // the terminal was asked at least once
  for (;;) {
    int k = takeBufferedKey(false);
    if (k >= 0) {
      escapeDeadline_ = 0;
      if (tooSmall_ && k != key::kEsc) continue;  // nothing acts unseen, but leaving
      return k;
    }
    uint64_t now = nowMs();
    if (k == -1) {
      escapeDeadline_ = 0;
    } else if (escapeDeadline_ == 0) {
      escapeDeadline_ = now + kEscapeWaitMs;  // a sequence has begun
    } else if (now >= escapeDeadline_) {
      escapeDeadline_ = 0;  // nothing more came: a lone Esc, or a sequence cut short
      k = takeBufferedKey(true);
      if (k >= 0 && (!tooSmall_ || k == key::kEsc)) return k;
      continue;
    }
    int wait = escapeDeadline_ != 0 ? int(escapeDeadline_ - now) : -1;
    if (timeoutMs >= 0) {
      if (now >= deadline && looked) return -1;
      int left = now >= deadline ? 0 : int(deadline - now);
      if (wait < 0 || left < wait) wait = left;
    }
    looked = true;
    struct pollfd fds[2] = {{inFd_, POLLIN, 0}, {restore.winchPipe[0], POLLIN, 0}};
    int n = poll(fds, restore.winchPipe[0] >= 0 ? 2 : 1, wait);
    if (n < 0) {
      if (errno == EINTR) continue;
      inputEnded_ = true;
      return key::kEsc;
    }
    if (n > 0 && (fds[1].revents & POLLIN)) {
      handleResize();
      drawAll();
    }
    if (n > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
      ssize_t got = read(inFd_, input_ + inputLength_, sizeof input_ - inputLength_);
      if (got > 0) {
        inputLength_ += size_t(got);
      } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
        inputEnded_ = true;  // the terminal is gone: every view winds down with Esc
        int last = takeBufferedKey(true);
        return last >= 0 ? last : key::kEsc;
      }
    }
  }
}

void TerminalDisplay::waitKeyGivenBack() {
  if (active_) {
    readKey(-1);
    return;
  }
  struct termios saved;
  if (inputEnded_ || tcgetattr(inFd_, &saved) != 0) return;
  // For this wait only: keys one by one and unechoed. The keys typed before
  // the message was shown do not answer it.
  struct termios keys = saved;
  keys.c_lflag &= ~tcflag_t(ICANON | ECHO);
  keys.c_cc[VMIN] = 1;
  keys.c_cc[VTIME] = 0;
  restore.active = 1;  // a deadly signal meanwhile puts the modes back
  tcsetattr(inFd_, TCSAFLUSH, &keys);
  inputLength_ = 0;
  uint8_t buffer[sizeof input_];
  for (;;) {
    ssize_t got = read(inFd_, buffer, sizeof buffer);  // the rest of a sequence comes with it
    if (got > 0) break;
    if (got < 0 && errno == EINTR) continue;
    inputEnded_ = true;
    break;
  }
  tcsetattr(inFd_, TCSANOW, &saved);
  restore.active = 0;
}

TerminalDisplay& terminalDisplay() {
  static TerminalDisplay display(stdout, STDIN_FILENO, nullptr);
  return display;
}

}  // namespace platform
