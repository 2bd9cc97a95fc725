// Start-up of SMK: the command line and the one job of the run.
#pragma once

namespace smk {

// Takes the program's arguments as the command tail, one word each.
void setCommandTail(int argc, char** argv);
// Finds the setup digit and the command word among the arguments.
void scanCommandTail();
// Takes the command tail from the arguments and scans it.
void readCommandLine(int argc, char** argv);
// True when the command word is --version (which prints no banner).
bool versionAsked();
// True when the command word asks for the help text: /H, -H or --HELP.
bool helpAsked();
// The report of a download job, "===== Done - " and what follows, without
// the line breaks around it.
void printReportText();
// Runs the job that readCommandLine found; ends through exitProgram.
[[noreturn]] void smkMain();

}  // namespace smk
