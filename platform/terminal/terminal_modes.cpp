#include "platform/terminal/terminal_modes.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/signals/deadly_signals.h"
#include "platform/terminal/progress_line.h"

namespace platform {

namespace {

// Constant-initialised, so a signal action can use it at any time.
struct Modes {
  bool saved;
  volatile sig_atomic_t changed;
  termios first;
  termios current;
} modes;

void setNow(const termios& t) {
  int saved = errno;
  while (::tcsetattr(STDIN_FILENO, TCSANOW, &t) != 0 && errno == EINTR) {
  }
  errno = saved;
}

void onStop(int sig) {
  bool quiet = modes.changed;
  progressErase();                 // the shell's lines do not mix with a status line
  if (quiet) setNow(modes.first);  // the shell gets the terminal as it left it
  struct sigaction dfl;
  std::memset(&dfl, 0, sizeof dfl);
  dfl.sa_handler = SIG_DFL;
  struct sigaction mine;
  sigaction(sig, &dfl, &mine);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, sig);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(sig);  // stops here until SIGCONT
  sigaction(sig, &mine, nullptr);
  if (quiet) setNow(modes.current);
}

}  // namespace

bool saveTerminalModes() {
  if (modes.saved) return true;
  if (!::isatty(STDIN_FILENO) || ::tcgetattr(STDIN_FILENO, &modes.first) != 0) return false;
  modes.current = modes.first;
  modes.saved = true;
  return true;
}

const termios& savedTerminalModes() {
  return modes.first;
}

void setTerminalModes(const termios& t) {
  if (!modes.saved) return;
  // A deadly signal gives the modes back (the full-screen views' own action
  // does the same).
  setDeadlyAction(DeadlyAction::RestoreTerminal, restoreTerminalModes);
  modes.current = t;
  modes.changed = 1;
  setNow(t);
}

void restoreTerminalModes() {
  if (!modes.saved || !modes.changed) return;
  modes.changed = 0;
  setNow(modes.first);
}

void quietTerminalDuringJob() {
  if (!saveTerminalModes()) return;
  termios t = modes.first;
  t.c_lflag &= ~tcflag_t(ECHO | ECHONL);
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sigemptyset(&sa.sa_mask);
  sa.sa_handler = onStop;
  struct sigaction old;
  sigaction(SIGTSTP, nullptr, &old);
  if (old.sa_handler == SIG_DFL) sigaction(SIGTSTP, &sa, nullptr);
  setTerminalModes(t);
}

}  // namespace platform
