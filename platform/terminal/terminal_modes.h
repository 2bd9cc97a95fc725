// The modes of the terminal on standard input, as the program found them, and
// the quiet modes of a job: nothing typed is echoed while it runs. Every way
// out puts the first modes back (restoreTerminalModes is async-signal-safe,
// for the signal actions).
#pragma once

#include <termios.h>

namespace platform {

// Keeps the modes of the terminal on standard input; false when standard
// input is no terminal (nothing is then ever changed).
bool saveTerminalModes();
// The modes kept by saveTerminalModes.
const termios& savedTerminalModes();
// Sets `modes` on the terminal; they stay until restoreTerminalModes.
void setTerminalModes(const termios& modes);
// The first modes back (a no-op when none were changed). Async-signal-safe.
void restoreTerminalModes();

// For a job that reads nothing from the terminal: echo off, the typed lines
// left for whoever reads next (the shell). Ctrl-Z stops the job on the first
// modes, and the quiet ones come back when it goes on.
void quietTerminalDuringJob();

}  // namespace platform
