// The warning of data records out of address order, as srec_cat gives it,
// worked out in 64 bits: a record that runs past the top of the 32-bit
// address space and wraps to address 0 is out of order too, whatever the
// width of the library's own integers.
#pragma once

#include <srecord/input.h>

namespace romconv {

// `deeper` as it is, with one warning at the first data record that starts
// below the end of the record before it.
srecord::input::pointer warnOutOfOrder(srecord::input::pointer deeper);

}  // namespace romconv
