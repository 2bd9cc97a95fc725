#include "emuhost/smktext/text.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/files/write_all.h"
#include "platform/program/standard_files.h"
#include "platform/terminal/console_picture.h"
#include "platform/terminal/progress_line.h"

namespace smk {

const uint8_t kColourStyles[17] = {0x78, 0x7F, 0x3F, 0xFF, 0x03, 0x4F, 0x7B, 0x70, 0xDF,
                                   0xDC, 0xDB, 0xDB, 0xDB, 0xDB, 0xDB, 0xDB, 0xDB};
const uint8_t kMonoStyles[17] = {0x07, 0x0F, 0x70, 0x8F, 0x07, 0x70, 0x07, 0x07, 0xC4,
                                 0xC4, 0xB3, 0xDA, 0xBF, 0xD9, 0xC0, 0xC3, 0xB4};

ScreenState screen;

namespace {

constexpr uint8_t kTextEnd = '~';
constexpr uint8_t kLineBreak = 0x60;  // grave accent
constexpr uint8_t kFirstAttributeCode = 0xF8;

void writeStdout(const uint8_t* bytes, size_t n) {
  platform::consolePicture().add(bytes, n);  // for a terminal without an alternate screen
  // A console that takes nothing is told at the end of the run.
  if (int err = platform::writeAll(STDOUT_FILENO, bytes, n))
    platform::noteOutputError(err < 0 ? EIO : err);
}

// The console writer: DOS-mode characters are collected here and handed on in
// blocks.
struct ConsoleWriter {
  uint8_t buffer[4096];
  size_t used = 0;
  ConsoleSink sink = writeStdout;
  RefreshHook refresh = nullptr;
};
ConsoleWriter console;

void consoleByte(uint8_t ch) {
  if (console.used == sizeof console.buffer) flushConsole();
  console.buffer[console.used++] = ch;
}

struct ScreenInit {
  ScreenInit() { resetScreen(); }
} screenInit;

}  // namespace

void resetScreen() {
  std::memset(&screen, 0, sizeof screen);
  for (int r = 0; r < kScreenRows; ++r) screen.rowOffsets[r] = uint16_t(r * kScreenColumns);
  std::memcpy(screen.styleTable, kColourStyles, sizeof screen.styleTable);
}

void setConsoleSink(ConsoleSink sink) {
  flushConsole();
  console.sink = sink ? sink : writeStdout;
}

ConsoleSink consoleSink() {
  return console.sink;
}

void flushConsole() {
  platform::progressErase();  // nothing lands inside the status line
  if (console.used == 0) return;
  size_t n = console.used;
  console.used = 0;
  platform::progressNoteOutput(reinterpret_cast<const char*>(console.buffer), n);
  console.sink(console.buffer, n);
}

void setRefreshHook(RefreshHook hook) {
  console.refresh = hook;
}

void refreshScreen() {
  if (console.refresh) console.refresh();
}

void putCell(uint8_t column, uint8_t row, uint8_t ch) {
  screen.videoMemory[screen.rowOffsets[row] + column] = uint16_t(screen.textAttribute << 8 | ch);
}

void putChar(uint8_t ch) {
  if (!screen.directVideo) {
    consoleByte(ch);
    // Each line goes out when it ends, so the progress lines show while the
    // work they announce runs (and are not lost if the run is killed).
    if (ch == 0x0A) flushConsole();
    return;
  }
  putCell(screen.cursorColumn, screen.cursorRow, ch);
  if (++screen.cursorColumn == kScreenColumns) {
    screen.cursorColumn = 0;
    if (++screen.cursorRow == kScreenRows) screen.cursorRow = 0;
  }
}

void setCursor(uint8_t column, uint8_t row) {
  screen.cursorColumn = column;
  screen.cursorRow = row;
}

namespace {

// Prints one inline text; returns the byte after its end mark.
const uint8_t* printText(const uint8_t* p) {
  for (;; ++p) {
    uint8_t b = *p;
    if (b == kTextEnd) return p + 1;
    if (b >= kFirstAttributeCode) {
      screen.textAttribute = screen.styleTable[b - kFirstAttributeCode];
    } else if (b == kLineBreak) {
      putChar(0x0D);
      putChar(0x0A);
    } else {
      putChar(b);
    }
  }
}

}  // namespace

void printInline(const uint8_t* text) {
  printText(text);
}

void printInlineAt(const uint8_t* list) {
  while (*list != kTextEnd) {
    setCursor(list[0], list[1]);
    list = printText(list + 2);
  }
}

void printHexDigit(uint8_t value) {
  uint8_t c = uint8_t((value & 0x0F) + 0x30);
  if (c > '9') c += 7;
  putChar(c);
}

void printHexByte(uint8_t value) {
  printHexDigit(value >> 4);
  printHexDigit(value);
}

void printHex16(uint16_t value) {
  printHexByte(uint8_t(value >> 8));
  printHexByte(uint8_t(value));
}

void printHex24(uint32_t value) {
  printHexByte(uint8_t(value >> 16));
  printHex16(uint16_t(value));
}

void printHex24Normal(uint32_t value) {
  printInline("\xF8~");
  printHex24(value);
}

void beep() {
  consoleByte(0x07);
  if (screen.directVideo) flushConsole();  // the bell goes out at once under the full screen
}

void printProgressCount(uint32_t count) {
  printHexDigit(uint8_t(count >> 16));
  printHexByte(uint8_t(count >> 8));
  screen.cursorColumn = uint8_t(screen.cursorColumn - 3);
  refreshScreen();
}

void resetConsole() {
  console.used = 0;
  console.sink = writeStdout;
  console.refresh = nullptr;
}

}  // namespace smk
