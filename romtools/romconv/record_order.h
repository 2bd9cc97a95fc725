// The warning of data records out of address order, as srec_cat gives it,
// worked out in 64 bits, and a warning of its own for a data record that runs
// past the top of the 32-bit address space (its end wraps to address 0),
// whatever the width of the library's own integers.
#pragma once

#include <srecord/input.h>

namespace romconv {

// `deeper` as it is, with one warning at the first data record that starts
// below the end of the record before it, and one at the first that wraps.
srecord::input::pointer warnOutOfOrder(srecord::input::pointer deeper);

}  // namespace romconv
