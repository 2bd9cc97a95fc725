#include "platform/signals/deadly_signals.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace platform {

namespace {

constexpr int kDeadly[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int kFaults[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

std::atomic<SignalAction> actions[kDeadlyActions];
std::atomic<SignalCatcher> catchers[NSIG];
bool ignoredAtStart[NSIG];
struct sigaction previous[NSIG];  // of the faults: whoever handled them before
std::atomic<bool> installed{false};

void onDeadly(int sig) {
  if (SignalCatcher c = catchers[sig].load()) {
    int saved = errno;
    c(sig);
    errno = saved;
    return;
  }
  dieOfSignal(sig);
}

void onFault(int sig) {
  runDeadlyActions();
  // The fault recurs when this handler returns, now to the handler from
  // before; an abort is raised again.
  sigaction(sig, &previous[sig], nullptr);
  if (sig == SIGABRT) raise(sig);
}

}  // namespace

void runDeadlyActions() {
  for (auto& a : actions)
    if (SignalAction action = a.load()) action();
}

void dieOfSignal(int sig) {
  runDeadlyActions();
  signal(sig, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, sig);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);  // delivered here: the program dies of it
  raise(sig);
  _exit(128 + sig);  // for a signal whose default action does not end the program
}

void installDeadlySignalHandler() {
  if (installed.exchange(true)) return;
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sigemptyset(&sa.sa_mask);
  // No other deadly signal cuts into the actions.
  for (int sig : kDeadly) sigaddset(&sa.sa_mask, sig);
  sa.sa_flags = 0;  // no SA_RESTART: a caught signal ends a waiting read at once
  sa.sa_handler = onDeadly;
  for (int sig : kDeadly) {
    struct sigaction old;
    sigaction(sig, nullptr, &old);
    ignoredAtStart[sig] = old.sa_handler == SIG_IGN;
    if (!ignoredAtStart[sig]) sigaction(sig, &sa, nullptr);
  }
  sa.sa_handler = onFault;
  for (int sig : kFaults) sigaction(sig, &sa, &previous[sig]);
  signal(SIGXFSZ, SIG_IGN);
}

void setDeadlyAction(DeadlyAction which, SignalAction action) {
  actions[int(which)].store(action);
  installDeadlySignalHandler();
}

void setSignalCatcher(int sig, SignalCatcher catcher) {
  installDeadlySignalHandler();
  catchers[sig].store(catcher);
}

}  // namespace platform
