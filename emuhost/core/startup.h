// Start-up of SMK: the command line and the one job of the run.
#pragma once

namespace smk {

// Builds the command tail from the arguments (joined by single spaces).
void setCommandTail(int argc, char** argv);
// Finds the setup digit and the command word in the command tail.
void scanCommandTail();
// Runs the job; ends through exitProgram.
[[noreturn]] void smkMain(int argc, char** argv);

}  // namespace smk
