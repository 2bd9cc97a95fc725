// The files one run of SMK reads and writes, kept apart.
#pragma once

namespace smk {

// Ends the run with exit code 1, before any file is opened for writing,
// when two of its files are one file: the trace (SMK_TRACE), the memory
// files of the simulated emulators (SMK_PORTS), SMKE.SET, SMKE.ROM and the
// input file of a download job. The message names both.
void refuseSameFiles();

}  // namespace smk
