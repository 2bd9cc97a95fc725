/*
 * Reads keys from the display and runs the hex number field on top of that. Console output is
 * flushed before a key is read, and the screen is shown before a blocking wait.
 */
#include "emuhost/ui/keyboard.h"

#include "emuhost/smktext/keytable.h"
#include "emuhost/smktext/text.h"
#include "emuhost/ui/screen.h"

namespace smk {

int pollKey() {
  flushConsole();
  return display().readKey(0);
}

uint8_t waitKey() {
  int k = pollKey();
  if (k != kNoKey) return uint8_t(k);  // keys typed ahead: no screen in between
  showScreen();
  // A blocking read may still return without a key.
  do {
    k = display().readKey(-1);
  } while (k == kNoKey);
  return uint8_t(k);
}

uint8_t readKey() {
  return upcase(waitKey());
}

namespace {

enum : uint8_t { kAccept, kCancel, kRestart, kDropDigit };

// Hex digits are not listed; they fall through to hexDigitValue.
constexpr KeyEntry kHexFieldKeys[] = {
    {kKeyEnter, kAccept},        {kKeyEsc, kCancel}, {kKeySpace, kRestart},
    {kKeyBackspace, kDropDigit}, {'O', kCancel},     {kTableEnd, 0},
};

constexpr uint32_t kMask24 = 0xFFFFFF;
constexpr char kFieldOpen[] = "\xFB\xAF~";   // '»' in marker
constexpr char kFieldClose[] = "\xFB\xAE~";  // '«' in marker

}  // namespace

HexFieldResult editHex24() {
  const uint8_t c = screen.cursorColumn;
  uint32_t value = 0;
  for (;;) {
    printInline(kFieldOpen);
    printHex24Normal(value);
    printInline(kFieldClose);
    screen.cursorColumn = c;
    // Stays here until a key changes the value or ends the field; break redraws it.
    for (;;) {
      uint8_t k = readKey();
      int h = dispatchKey(kHexFieldKeys, k);
      if (h == kAccept || h == kCancel) {
        screen.cursorColumn = c;
        // Blanks replace both markers, after a cancel too.
        putChar(' ');
        printHex24Normal(value);
        putChar(' ');
        return {h == kCancel, value};
      }
      if (h == kRestart) {
        value = 0;
        break;
      }
      if (h == kDropDigit) {
        value >>= 4;
        break;
      }
      int digit = hexDigitValue(k);
      if (digit < 0) continue;  // ignored, nothing redrawn
      // A seventh digit pushes out the first: 123456 then 7 gives 234567.
      value = ((value << 4) | uint32_t(digit)) & kMask24;
      break;
    }
  }
}

}  // namespace smk
