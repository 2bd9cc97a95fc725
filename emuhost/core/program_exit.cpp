/*
 * Ends the run along one path and holds back error lines while the screen is taken over. Hooks,
 * handler and held lines share one state object. exitProgram runs the hooks first, since they give
 * the screen back, then writes the held lines, closes the file and the ports, and settles the exit
 * code.
 */
#include "emuhost/core/program_exit.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "emuhost/core/download.h"
#include "emuhost/core/file_access.h"
#include "emuhost/core/ports.h"
#include "emuhost/smktext/text.h"
#include "platform/program/standard_files.h"
#include "platform/terminal/terminal_modes.h"

namespace smk {

namespace {

struct ExitState {
  void (*hooks[8])() = {};
  int hookCount = 0;
  ExitHandler handler = nullptr;
  bool exiting = false;
  char notes[512] = {};  // stderr lines kept while the screen is taken over
  size_t notesUsed = 0;
};
ExitState exitState;

}  // namespace

void addExitHook(void (*hook)()) {
  if (exitState.hookCount < int(sizeof exitState.hooks / sizeof exitState.hooks[0]))
    exitState.hooks[exitState.hookCount++] = hook;
}

void noteOnStderr(const char* line) {
  if (!screen.directVideo) {
    flushConsole();
    std::fputs(line, stderr);
    return;
  }
  size_t n = std::strlen(line);
  // One byte stays unused: with 500 bytes held, a 20-byte line keeps its first 11.
  size_t room = sizeof exitState.notes - 1 - exitState.notesUsed;
  if (n > room) n = room;
  std::memcpy(exitState.notes + exitState.notesUsed, line, n);
  exitState.notesUsed += n;
}

void flushStderrNotes() {
  if (exitState.notesUsed == 0) return;
  flushConsole();
  std::fwrite(exitState.notes, 1, exitState.notesUsed, stderr);
  exitState.notesUsed = 0;
}

void setExitHandler(ExitHandler handler) {
  exitState.handler = handler;
}

void exitProgram(int exitCode) {
  if (!exitState.exiting) {
    exitState.exiting = true;  // a failure inside a hook does not come back here
    for (int i = exitState.hookCount - 1; i >= 0; --i) exitState.hooks[i]();
  }
  // Cleared so that after a handler throws, the next exitProgram call runs the hooks again.
  exitState.exiting = false;
  platform::restoreTerminalModes();
  flushStderrNotes();
  closeFile();
  printInline("`~");
  flushConsole();
  // The first cause found sets the code and later ones leave it: a format error stays 2 even when
  // finishPorts fails.
  if (fileSlot.errorReported && exitCode == kExitOk) exitCode = kExitFileError;
  if (portTable.portFailed && exitCode == kExitOk) exitCode = kExitNoEmulator;
  if (downloadState.heldFailed && exitCode == kExitOk) exitCode = kExitNoEmulator;
  // finishPorts stands left of the && so that it runs whatever the exit code is.
  if (!finishPorts() && exitCode == kExitOk) exitCode = kExitFileError;
  if (!platform::standardOutputWritten("SMK") && exitCode == kExitOk) exitCode = kExitFileError;
  if (exitState.handler) exitState.handler(exitCode);
  std::exit(exitCode);
}

void resetExitPath() {
  exitState = {};
}

}  // namespace smk
