// The one handler of the signals that end a program. Every program installs
// it at start; the modules that leave something behind register what undoes
// it, and the actions run in this order whatever the order they were
// registered in:
//   1. the status line is erased,
//   2. the terminal is given back (its modes, the normal screen),
//   3. the scratch files of unfinished replacements are removed,
// and then the signal's default action ends the program.
//
// The deadly signals are SIGINT, SIGTERM, SIGHUP and SIGQUIT, each unless it
// was ignored when the program started (so nohup keeps its choice). The
// faults SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT run the same actions and
// then go on to the handler from before (a sanitizer's report, or the core
// dump). SIGXFSZ is ignored: a write past a file size limit fails with EFBIG,
// which the program reports as its error table says.
//
// A program that acts on a deadly signal itself (the bench tools note it and
// act at their next step) sets a catcher for it; it then ends by that signal
// through dieOfSignal, which runs the same actions.
#pragma once

namespace platform {

enum class DeadlyAction { EraseStatusLine, RestoreTerminal, RemoveScratchFiles };
constexpr int kDeadlyActions = 3;

// An action must be async-signal-safe.
using SignalAction = void (*)();

// Sets (or, with nullptr, drops) the action of its place in the order, and
// installs the handler if it is not installed yet. Async-signal-safe.
void setDeadlyAction(DeadlyAction which, SignalAction action);

// Installs the handler; a second call does nothing.
void installDeadlySignalHandler();

// The program's own handler of a deadly signal, run in place of the
// actions; nullptr makes the signal deadly again. Has no effect on a
// signal that was ignored at start.
using SignalCatcher = void (*)(int sig);
void setSignalCatcher(int sig, SignalCatcher catcher);

// Runs the actions now, in their order. Async-signal-safe.
void runDeadlyActions();
// Runs the actions and ends the program by `sig`'s default action.
[[noreturn]] void dieOfSignal(int sig);

}  // namespace platform
