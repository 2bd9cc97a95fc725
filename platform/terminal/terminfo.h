// The terminal's terminfo entry: its string capabilities, ready to be
// written to the terminal as they stand.
#pragma once

#include <cstddef>

namespace platform {

// Loads the entry of $TERM for the terminal on `fd`, for a program that does
// not start curses (curses' newterm loads its own). False when there is none.
// The entry is loaded once: later calls give the first call's answer.
bool loadTerminfo(int fd);

// The string capability `name` of the loaded entry, or nullptr when the
// entry lacks it or it is no string.
const char* terminfoString(const char* name);

// Copies `sequence` to `out` (at most `size` - 1 bytes and a NUL) without
// terminfo's padding marks ($<5>): a raw write cannot pad. Returns the bytes
// copied.
size_t copyWithoutPadding(const char* sequence, char* out, size_t size);

// The string capability `name` copied to `out` as copyWithoutPadding copies
// it. Returns the bytes copied: 0 when the entry lacks it.
size_t terminfoSequence(const char* name, char* out, size_t size);

}  // namespace platform
