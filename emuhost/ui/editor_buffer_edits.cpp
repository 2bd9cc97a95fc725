// Editing operations of the image editor: hex digits, the mark, fill, copy
// and go to an address. Bytes are written straight into the image buffer, so
// the load counters stay as they are.
#include "emuhost/core/image.h"
#include "emuhost/core/setup.h"
#include "emuhost/smktext/text.h"
#include "emuhost/ui/editor.h"
#include "emuhost/ui/keyboard.h"

namespace smk {

void typeHexDigit(uint8_t digit) {
  uint8_t& b = image.bytes[editor.cursorAddress];
  b = uint8_t((b << 4) | digit);
  if (++editor.nibbleCount == 2) cursorForward();
}

void markKey() {
  if (editor.markStart != editor.markEnd) {
    editor.markStart = editor.markEnd = editor.cursorAddress;  // a new anchor
  } else {
    uint32_t anchor = editor.markStart;
    editor.markStart = anchor < editor.cursorAddress ? anchor : editor.cursorAddress;
    editor.markEnd = anchor < editor.cursorAddress ? editor.cursorAddress : anchor;
  }
}

void fillRange() {
  uint32_t lo = editor.markStart, hi = editor.cursorAddress;
  if (hi < lo) {
    lo = editor.cursorAddress;
    hi = editor.markStart;
  }
  const uint8_t v = image.bytes[lo];
  for (uint32_t a = lo; a <= hi; ++a) image.bytes[a] = v;
  leaveMode();
}

void copyRange() {
  if (editor.markStart == kNoMark) {
    leaveMode();
    return;
  }
  uint32_t destEnd = editor.cursorAddress + (editor.markEnd - editor.markStart);
  if (destEnd >= image.imageSize) {
    beep();
    leaveMode();
    return;
  }
  if (editor.markStart >= editor.cursorAddress) {
    for (;;) {  // upwards: the source lies at or above the destination
      image.bytes[editor.cursorAddress] = image.bytes[editor.markStart];
      if (editor.markStart == editor.markEnd) break;
      ++editor.markStart;
      cursorForward();
    }
  } else {
    for (;;) {  // downwards, from the last byte, so an overlap copies cleanly
      image.bytes[destEnd] = image.bytes[editor.markEnd];
      if (editor.markEnd == editor.markStart) break;
      --editor.markEnd;
      --destEnd;
      cursorForward();
    }
  }
  leaveMode();
}

void goToAddress() {
  setCursor(kAddressFieldColumn, kAddressRow);
  HexFieldResult f = editHex24();
  if (f.cancelled) return;
  uint32_t v = f.value;
  if (usesDisplayOffset(setup.current)) {
    uint32_t offset = setupOffset(setup.current);
    v = v < offset ? 0 : v - offset;
  }
  if (v >= image.imageSize) v = image.imageSize - 1;
  editor.cursorAddress = v;
  editor.topAddress = v & 0xFFFF00;
}

}  // namespace smk
