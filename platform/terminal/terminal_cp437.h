// Code page 437 as the PC's character generator draws it, in Unicode.
#pragma once

#include <cstdint>

namespace platform {

// The glyph of a PC character cell. 0x00 and 0xFF show as a blank.
char32_t cp437ToUnicode(uint8_t code);

// The code page 437 code of a typed character, or -1 when it has none.
// ASCII maps to itself; the picture glyphs (U+263A...) to 0x01..0x1F and 0x7F.
int unicodeToCp437(char32_t ch);

}  // namespace platform
