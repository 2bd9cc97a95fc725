// The one way out of SMK: exit codes, exit hooks, and the lines for standard
// error that wait until the screen has been given back.
#pragma once

namespace smk {

// Exit codes of SMK.
enum : int {
  kExitOk = 0,
  kExitFileError = 1,
  kExitFormatError = 2,
  kExitNoEmulator = 3,
  kExitNoTerminal = 4,  // a full-screen view was asked for without a terminal
};

// The one way out: runs the exit hooks (the screen is given back), closes the
// file, prints a line break, lets the ports write back, then ends the run.
[[noreturn]] void exitProgram(int exitCode);
void addExitHook(void (*hook)());
// A line for standard error. While the screen is taken over it would be lost
// on the terminal's other screen, so it is kept (up to a few hundred bytes)
// and written once the screen has been given back (flushStderrNotes).
void noteOnStderr(const char* line);
void flushStderrNotes();
// Tests replace the last step (which by default is std::exit). A handler must
// not return; it may throw.
using ExitHandler = void (*)(int exitCode);
void setExitHandler(ExitHandler handler);
// No hooks, no handler, no kept notes.
void resetExitPath();

}  // namespace smk
