// What start-up learns from the command line and the flags that cross the
// program's parts.
#pragma once

#include <string>

namespace smk {

// The command words that are no file name.
constexpr const char* kEditWord = "EDIT";
constexpr const char* kMonoWord = "MONO";

struct RunState {
  int argCount;  // the program's arguments: each one is one word, spaces and all
  char* const* args;
  bool haveCommandWord;
  std::string commandWord;       // last word that is not a setup digit, upper-cased
  std::string commandWordTyped;  // the same word as typed (file names have case)
  bool menuShown;                // set by the setup menu when it starts
  bool editorActive;             // set by the editor when it starts
  bool watching;                 // set in a round of --watch: no editor file progress lines
};
extern RunState run;
// Clears `run` (keeping the strings' room, so nothing is allocated).
void resetRun();

// Everything the core and the text printer keep, as at the program's start
// (the printer-port table aside: finishPorts gives its ports back). The user
// interface adds its own state in resetState.
void resetCoreState();

}  // namespace smk
