// Standard input, output and error of every program of the kit.
#pragma once

namespace platform {

// Called first in every main: a closed standard input, output or error is
// opened on /dev/null (input for writing only, output and error for reading
// only), so no file the program opens takes its number, and a read or write
// of it still fails as on a closed one.
void keepStandardFiles();

}  // namespace platform
