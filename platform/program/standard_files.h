// Standard input, output and error of every program of the kit.
#pragma once

namespace platform {

// Called first in every main: a closed standard input, output or error is
// opened on /dev/null (input for writing only, output and error for reading
// only), so no file the program opens takes its number, and a read or write
// of it still fails as on a closed one.
void keepStandardFiles();

// Notes the first failed write to standard output (an errno value) of a
// program that writes it without stopping.
void noteOutputError(int err);
// After the job: standard output flushed, and no write to it failed. Else
// "PROGRAM: cannot write to standard output: REASON" goes to standard error and false is the
// answer (the program then ends with exit code 1).
bool standardOutputWritten(const char* program);

}  // namespace platform
