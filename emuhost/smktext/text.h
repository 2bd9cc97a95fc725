// Text output of SMK: the DOS console path and the emulated 80 x 25 text
// screen, inline texts, positioned text lists and hex printing.
//
// Inline text: bytes up to '~'; the grave accent is a line break (CR LF);
// 0xF8..0xFF select textAttribute from the style table; any other byte is
// printed as it is.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/terminal/terminal.h"

namespace smk {

using platform::kScreenColumns;
using platform::kScreenRows;

struct ScreenState {
  uint8_t cursorColumn;
  uint8_t cursorRow;
  uint8_t textAttribute;
  bool directVideo;  // the screen is taken over
  bool monoAdapter;
  uint16_t videoMemory[kScreenColumns * kScreenRows];  // low byte char, high byte attribute
  uint16_t rowOffsets[kScreenRows];                    // cell offset of column 0 of each row
  uint16_t savedScreen[kScreenColumns * kScreenRows];
  uint8_t styleTable[17];
};
extern ScreenState screen;

// Style table entries 0..7 (attribute codes 0xF8..0xFF), 8..16 frame characters.
extern const uint8_t kColourStyles[17];
extern const uint8_t kMonoStyles[17];

enum Style : uint8_t {
  kStyleNormal = 0,
  kStyleHotKey,
  kStyleSelected,
  kStyleMarker,
  kStyleDump,
  kStyleCursor,
  kStyleTitle,
  kStyleFrame,
};

// Where DOS-mode output goes. The default writes to standard output; tests and
// fuzz targets may capture or drop it.
using ConsoleSink = void (*)(const uint8_t* bytes, size_t n);
void setConsoleSink(ConsoleSink sink);
// The sink in use, for one that hands its bytes on.
ConsoleSink consoleSink();
// Hands the buffered console bytes to the sink; done before keys are read, before
// anything goes to standard error, and at the end of the run.
void flushConsole();

// Called while a download shows its progress on the taken-over screen, so the
// terminal can show video memory. Unset: nothing.
using RefreshHook = void (*)();
void setRefreshHook(RefreshHook hook);
void refreshScreen();

void putCell(uint8_t column, uint8_t row, uint8_t ch);
void putChar(uint8_t ch);
void setCursor(uint8_t column, uint8_t row);
void printInline(const uint8_t* text);
inline void printInline(const char* text) {
  printInline(reinterpret_cast<const uint8_t*>(text));
}
void printInlineAt(const uint8_t* list);
inline void printInlineAt(const char* list) {
  printInlineAt(reinterpret_cast<const uint8_t*>(list));
}
void printHexDigit(uint8_t value);
void printHexByte(uint8_t value);
void printHex16(uint16_t value);
void printHex24(uint32_t value);
void printHex24Normal(uint32_t value);
void beep();
// A count of bytes in 256-byte units, three hex digits at the cursor, which
// stays where it was; then refreshScreen.
void printProgressCount(uint32_t count);

// Resets the screen state to its start-up values (DOS mode, colour styles).
void resetScreen();
// Drops the buffered console bytes; standard output again, no refresh hook.
void resetConsole();

}  // namespace smk
