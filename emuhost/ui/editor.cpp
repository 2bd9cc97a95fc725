/*
 * Runs the image editor: a loop waits for a key, looks up a handler number for it and acts on it
 * according to the current mode. Cursor, view, mark and mode live in the shared editor state,
 * which the dump, the editing operations and the commands also use. A handled key normally ends in
 * drawDump; the commands that give the screen back redraw the whole picture themselves. The state
 * is reset and the file loaded before the screen is first drawn.
 */
#include "emuhost/ui/editor.h"

#include <cstring>

#include "emuhost/core/editor_file.h"
#include "emuhost/core/image.h"
#include "emuhost/core/run_state.h"
#include "emuhost/core/setup.h"
#include "emuhost/smktext/keytable.h"
#include "emuhost/smktext/text.h"
#include "emuhost/ui/keyboard.h"
#include "emuhost/ui/screen.h"
#include "emuhost/ui/screen_views.h"

namespace smk {

EditorState editor;

namespace {

// Width and height count the inside; drawBox adds the edges, so the box covers columns 7..72 and
// rows 16..24. The separator on row 22 leaves row 23 for the title line.
constexpr uint8_t kBoxLeft = 7, kBoxTop = 16, kBoxWidth = 64, kBoxHeight = 7;
constexpr uint8_t kSeparatorRow = 22;

constexpr char kModePointer[] = "\xFB\x10~";  // character 0x10 in marker

// The command box texts: column, row, inline text; ended by "~~".
constexpr char kEditorTexts[] =
    "\x0A\x11\xF9HOME   \x18  PG UP~"
    "\x0A\x12"
    "BCKSP \x1B \x1A SPACE~"
    "\x0A\x13PG DN  \x19    END~"
    "\x0A\x15\xF9O\xF8"
    "ffset:~"
    "\x20\x11\xF9H\xF8"
    "ex Entry (\x11\xC4\xD9=end)~"
    "\x20\x12\xF9T\xF8"
    "ext Entry (\x11\xC4\xD9=end)~"
    "\x20\x13\xF9"
    "F\xF8ill (\x11\xC4\xD9=fill)~"
    "\x20\x14\xF9"
    "C\xF8opy (C=mark, \x11\xC4\xD9=copy)~"
    "\x3E\x11\xF9"
    "D\xF8ownload~"
    "\x3E\x12\xF9U\xF8pdate~"
    "\x3E\x13\xF9R\xF8"
    "evert~"
    "\x3E\x14\xF9S\xF8"
    "etup~"
    "\x3E\x15\xF9"
    "ESC\xF8 Exit~"
    "\x0A\x17\xFESABLEMARK Editor   (c) Quorvane, all rights reserved~"
    "~";

enum : uint8_t {
  kEsc,
  kEnter,
  kUp,
  kDown,
  kLeft,
  kRight,
  kPgUp,
  kPgDn,
  kHome,
  kEnd,
  kGoTo,
  kHexEntry,
  kDigit,
  kTextEntry,
  kSetup,
  kUpdate,
  kRevert,
};

// 34 entries; 'C', 'D' and 'F' are digits here and act by mode.
constexpr KeyEntry kEditorKeys[] = {
    {kKeyEsc, kEsc},   {kKeyEnter, kEnter},    {kKeyUp, kUp},       {kKeyDown, kDown},
    {kKeyLeft, kLeft}, {kKeyBackspace, kLeft}, {kKeyRight, kRight}, {kKeySpace, kRight},
    {kKeyPgUp, kPgUp}, {kKeyPgDn, kPgDn},      {kKeyHome, kHome},   {kKeyEnd, kEnd},
    {'O', kGoTo},      {'H', kHexEntry},       {'0', kDigit},       {'1', kDigit},
    {'2', kDigit},     {'3', kDigit},          {'4', kDigit},       {'5', kDigit},
    {'6', kDigit},     {'7', kDigit},          {'8', kDigit},       {'9', kDigit},
    {'A', kDigit},     {'B', kDigit},          {'C', kDigit},       {'D', kDigit},
    {'E', kDigit},     {'F', kDigit},          {'T', kTextEntry},   {'S', kSetup},
    {'U', kUpdate},    {'R', kRevert},         {kTableEnd, 0},
};
// 34 keys plus the end entry, where dispatchKey stops.
static_assert(sizeof kEditorKeys / sizeof kEditorKeys[0] == 35);

// Sets no mark and no nibble count; a mode that needs them has its caller set them.
void beginMode(uint8_t mode, uint8_t pointerRow) {
  editor.editorMode = mode;
  setCursor(kModePointerColumn, pointerRow);
  printInline(kModePointer);
}

// Goes byte by byte so that cursorForward can scroll the view and stop at the last byte. From 0xFF
// with the view at 0, 16 steps end at 0x10F with the view at 0x10.
void stepForward(unsigned n) {
  while (n-- > 0) cursorForward();
}

void stepBack(unsigned n) {
  while (n-- > 0) cursorBack();
}

}  // namespace

// kNoMark lies above the image addresses, so no byte counts as marked.
void resetEditor() {
  forgetDrawnDump();
  editor.editorMode = kModeBrowse;
  editor.cursorAddress = 0;
  editor.topAddress = 0;
  editor.markStart = editor.markEnd = kNoMark;
  editor.nibbleCount = 0;
}

// The box comes first because it blanks its inside and would wipe the separator and texts.
void drawEditorFrame() {
  drawBox(kBoxLeft, kBoxTop, kBoxWidth, kBoxHeight);
  drawSeparator(kBoxLeft, kSeparatorRow, kBoxWidth);
  printInlineAt(kEditorTexts);
}

// openScreen clears video memory, so frame and dump must both follow it.
void redrawEditor() {
  openScreen();
  drawEditorFrame();
  drawDump();
}

// The view moves one row when the cursor passes its 256 bytes, which is enough for a step of one.
// At the last byte the cursor stays, but the nibble count is still cleared, so the next hex digit
// starts a new pair.
void cursorForward() {
  uint32_t n = editor.cursorAddress + 1;
  if (n < image.imageSize) {
    editor.cursorAddress = n;
    if (n >= editor.topAddress + 256) editor.topAddress += 16;
  }
  editor.nibbleCount = 0;
}

// topAddress is a multiple of 16, so a cursor below it means it is at least 16 and the subtraction
// can't wrap.
void cursorBack() {
  if (editor.cursorAddress != 0) {
    --editor.cursorAddress;
    if (editor.cursorAddress < editor.topAddress) editor.topAddress -= 16;
  }
  editor.nibbleCount = 0;
}

void leaveMode() {
  editor.markStart = editor.markEnd = kNoMark;
  editor.editorMode = kModeBrowse;
  setCursor(kModePointerColumn, kHexEntryRow);
  // Blanks the pointer column on all four mode rows, 17..20, whichever mode was active. putChar
  // moves the cursor on, so the column is stepped back before going down a row.
  for (int row = kHexEntryRow; row <= kCopyRow; ++row) {
    putChar(' ');
    --screen.cursorColumn;
    ++screen.cursorRow;
  }
}

void runEditor() {
  run.editorActive = true;
  resetEditor();
  loadEditorFile();
  redrawEditor();
  for (;;) {
    uint8_t k = waitKey();
    const uint8_t mode = editor.editorMode;
    // Tested before the key table, so letters, digits and Space are stored instead of acting as
    // commands. Enter, Esc, Backspace and the arrows lie outside 0x20..0x7F and keep their
    // function.
    if (mode == kModeText && k >= 0x20 && k <= 0x7F) {
      image.bytes[editor.cursorAddress] = k;  // as typed, not upper-cased
      cursorForward();
      drawDump();
      continue;
    }
    k = upcase(k);
    int h = dispatchKey(kEditorKeys, k);
    if (h == kNoMatch) continue;
    switch (h) {
      case kEsc:
        if (mode == kModeBrowse) {
          closeScreen();
          return;
        }
        leaveMode();
        break;
      case kEnter:
        if (mode == kModeBrowse) continue;  // no redraw
        // copyRange and fillRange call leaveMode themselves, also when a copy is refused.
        if (mode == kModeCopy) {
          copyRange();
        } else if (mode == kModeFill) {
          fillRange();
        } else {
          leaveMode();
        }
        break;
      case kUp:
        stepBack(16);
        break;
      case kDown:
        stepForward(16);
        break;
      case kLeft:
        cursorBack();
        break;
      case kRight:
        cursorForward();
        break;
      case kPgUp:
        stepBack(256);
        break;
      case kPgDn:
        // From address 0 with the view at 0 this ends at 0x100 with the view at 0x10: the view
        // scrolls just far enough.
        stepForward(256);
        break;
      case kHome:
        editor.cursorAddress = 0;
        editor.topAddress = 0;
        editor.nibbleCount = 0;
        break;
      case kEnd:
        editor.cursorAddress = image.imageSize - 1;
        // Shows the last 256 bytes: size 0x8000 gives cursor 0x7FFF and view 0x7F00. The size must
        // be at least 256 and a multiple of 16.
        editor.topAddress = image.imageSize - 256;
        editor.nibbleCount = 0;
        break;
      case kGoTo:
        // Also works in fill and copy mode, where it moves the cursor and leaves the mark alone.
        if (mode != kModeHex) goToAddress();
        break;
      case kHexEntry:
        if (mode == kModeBrowse) {
          beginMode(kModeHex, kHexEntryRow);
          editor.nibbleCount = 0;
        } else {
          // In hex mode, a second H makes the next digit count as the first of a pair.
          editor.nibbleCount = 0;
        }
        break;
      case kTextEntry:
        if (mode == kModeBrowse) beginMode(kModeText, kTextEntryRow);
        break;
      case kDigit:
        if (mode == kModeHex) {
          // Digits shift in from the right: 0x12 becomes 0x2A after A and 0xAB after B, then the
          // cursor moves on.
          typeHexDigit(uint8_t(hexDigitValue(k)));
        } else if (mode == kModeBrowse && k == 'F') {
          beginMode(kModeFill, kFillRow);
          // The mark is one end of the fill and the cursor at Enter the other. Marked at 0x20 with
          // Enter at 0x2F, the range takes the value of byte 0x20, the lower end.
          editor.markStart = editor.markEnd = editor.cursorAddress;
        } else if (mode == kModeBrowse && k == 'C') {
          beginMode(kModeCopy, kCopyRow);
          // This is the anchor; a second C elsewhere closes the source range. C at 0x40, C at 0x4F
          // and Enter at 0x80 copy to 0x80..0x8F.
          editor.markStart = editor.markEnd = editor.cursorAddress;
        } else if (mode == kModeCopy && k == 'C') {
          markKey();
        } else if (mode == kModeBrowse && k == 'D') {
          downloadCommand();
        }
        break;
      case kSetup:
        if (mode == kModeBrowse) {
          setupCommand();
          continue;  // redrawn whole
        }
        break;
      case kUpdate:
        if (mode == kModeBrowse) {
          updateCommand();
          continue;
        }
        break;
      case kRevert:
        if (mode == kModeBrowse) {
          revertCommand();
          continue;
        }
        break;
    }
    drawDump();
  }
}

}  // namespace smk
