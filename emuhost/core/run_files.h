// The files one run of SMK reads and writes, kept apart.
#pragma once

namespace smk {

// Ends the run with exit code 1, before any file is opened for writing,
// when two of its files are one file: the trace (SMK_TRACE), the memory
// files of the simulated emulators (SMK_PORTS), SMKE.SET, SMKE.ROM and the
// input file of a download job. The message names both.
void refuseSameFiles();

// For a run that reads its input again and again (the watch): keeps the
// names of the files the run writes, checked by ownFileIs.
void keepOwnFiles();
// How the message names the file the run writes that `input` now is (a link
// made since, say), or nullptr when it is none. Allocates nothing.
const char* ownFileIs(const char* input);

}  // namespace smk
