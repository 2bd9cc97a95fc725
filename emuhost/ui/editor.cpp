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

constexpr uint8_t kBoxLeft = 7, kBoxTop = 16, kBoxWidth = 64, kBoxHeight = 7;
constexpr uint8_t kSeparatorRow = 22;
constexpr uint8_t kDumpRows = 16;
constexpr uint8_t kDumpAddressColumn = 3;

constexpr char kModePointer[] = "\xFB\x10~";  // character 0x10 in marker
constexpr char kAddressGap[] = "- ~";         // after a row's address
constexpr char kNormal[] = "\xF8~";           // selects normal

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
static_assert(sizeof kEditorKeys / sizeof kEditorKeys[0] == 35);

uint8_t style(uint8_t entry) {
  return screen.styleTable[entry];
}

bool marked(uint32_t a) {
  return editor.markStart <= a && a <= editor.markEnd;
}

uint8_t byteAt(uint32_t a) {
  return image.bytes[a % kImageBufferSize];
}

// The 16 bytes of a row, in hex and as characters, from the cursor on: the
// cells putChar would write, set here in one pass (the row never wraps).
void drawRowBytes(uint32_t a) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  const uint8_t dump = style(kStyleDump), cursor = style(kStyleCursor);
  const uint8_t markedDump = uint8_t(dump | 0x08);
  uint16_t* cell = screen.videoMemory + screen.rowOffsets[screen.cursorRow] + screen.cursorColumn;
  auto put = [&cell](uint8_t attribute, uint8_t ch) { *cell++ = uint16_t(attribute << 8 | ch); };
  int at = editor.cursorAddress - a < 16 ? int(editor.cursorAddress - a) : -1;
  uint8_t bytes[16];
  uint8_t attributes[16];
  for (unsigned i = 0; i < 16; ++i) {
    bytes[i] = byteAt(a + i);
    attributes[i] = int(i) == at ? cursor : marked(a + i) ? markedDump : dump;
  }
  put(at == 0 ? cursor : dump, ' ');
  for (unsigned i = 0; i < 16; ++i) {
    put(attributes[i], uint8_t(kHex[bytes[i] >> 4]));
    put(attributes[i], uint8_t(kHex[bytes[i] & 15]));
    put(int(i) == at || (i < 15 && int(i) + 1 == at) ? cursor : dump, ' ');
  }
  ++cell;  // column 60 stays blank
  for (unsigned i = 0; i < 16; ++i) {
    uint8_t b = bytes[i];
    put(attributes[i], b == 0x00 || b == 0xFF ? 0xF9 : b);
  }
  screen.textAttribute = attributes[15];
  screen.cursorColumn = uint8_t(screen.cursorColumn + 1 + 16 * 3 + 1 + 16);
}

void beginMode(uint8_t mode, uint8_t pointerRow) {
  editor.editorMode = mode;
  setCursor(kModePointerColumn, pointerRow);
  printInline(kModePointer);
}

void stepForward(unsigned n) {
  while (n-- > 0) cursorForward();
}

void stepBack(unsigned n) {
  while (n-- > 0) cursorBack();
}

// What a dump row was drawn from, and the cells it then held: a key changes a
// few rows, and a row whose sources and cells are as they were is not drawn
// again (the picture is the same either way).
struct DrawnRow {
  bool valid;
  uint16_t rowOffset;
  uint32_t address;
  uint32_t shownAddress;
  int cursorAt;  // the cursor's place in the row, or -1
  uint16_t marks;
  uint8_t dumpStyle, cursorStyle;
  uint8_t bytes[16];
  uint16_t cells[kScreenColumns];
};
DrawnRow drawnRows[kDumpRows];

DrawnRow rowSources(uint8_t r, uint32_t a) {
  DrawnRow d{};
  d.valid = true;
  d.rowOffset = screen.rowOffsets[r];
  d.address = a;
  d.shownAddress = usesDisplayOffset(setup.current) ? a + setupOffset(setup.current) : a;
  uint32_t c = editor.cursorAddress - a;
  d.cursorAt = c < 16 ? int(c) : -1;
  for (unsigned i = 0; i < 16; ++i) {
    if (marked(a + i)) d.marks = uint16_t(d.marks | 1u << i);
    d.bytes[i] = byteAt(a + i);
  }
  d.dumpStyle = style(kStyleDump);
  d.cursorStyle = style(kStyleCursor);
  return d;
}

bool sameSources(const DrawnRow& x, const DrawnRow& y) {
  return x.rowOffset == y.rowOffset && x.address == y.address && x.shownAddress == y.shownAddress &&
         x.cursorAt == y.cursorAt && x.marks == y.marks && x.dumpStyle == y.dumpStyle &&
         x.cursorStyle == y.cursorStyle && std::memcmp(x.bytes, y.bytes, sizeof x.bytes) == 0;
}

}  // namespace

void resetEditor() {
  for (DrawnRow& row : drawnRows) row.valid = false;
  editor.editorMode = kModeBrowse;
  editor.cursorAddress = 0;
  editor.topAddress = 0;
  editor.markStart = editor.markEnd = kNoMark;
  editor.nibbleCount = 0;
}

void printDisplayAddress(uint32_t address) {
  if (usesDisplayOffset(setup.current)) address += setupOffset(setup.current);
  printHex24(address & kAddressMask);
}

void drawEditorFrame() {
  drawBox(kBoxLeft, kBoxTop, kBoxWidth, kBoxHeight);
  drawSeparator(kBoxLeft, kSeparatorRow, kBoxWidth);
  printInlineAt(kEditorTexts);
}

void drawDump() {
  for (uint8_t r = 0; r < kDumpRows; ++r) {
    uint32_t a = editor.topAddress + 16u * r;
    DrawnRow now = rowSources(r, a);
    DrawnRow& drawn = drawnRows[r];
    const uint16_t* cells = screen.videoMemory + now.rowOffset;
    if (screen.directVideo && drawn.valid && sameSources(drawn, now) &&
        std::memcmp(cells, drawn.cells, sizeof drawn.cells) == 0)
      continue;
    setCursor(kDumpAddressColumn, r);
    screen.textAttribute = style(kStyleDump);
    printDisplayAddress(a);
    printInline(kAddressGap);
    drawRowBytes(a);
    std::memcpy(now.cells, cells, sizeof now.cells);
    drawn = now;
  }
  setCursor(kCursorAddressColumn, kAddressRow);
  printInline(kNormal);
  printDisplayAddress(editor.cursorAddress);
}

void redrawEditor() {
  openScreen();
  drawEditorFrame();
  drawDump();
}

void cursorForward() {
  uint32_t n = editor.cursorAddress + 1;
  if (n < image.imageSize) {
    editor.cursorAddress = n;
    if (n >= editor.topAddress + 256) editor.topAddress += 16;
  }
  editor.nibbleCount = 0;
}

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
        stepForward(256);
        break;
      case kHome:
        editor.cursorAddress = 0;
        editor.topAddress = 0;
        editor.nibbleCount = 0;
        break;
      case kEnd:
        editor.cursorAddress = image.imageSize - 1;
        editor.topAddress = image.imageSize - 256;
        editor.nibbleCount = 0;
        break;
      case kGoTo:
        if (mode != kModeHex) goToAddress();
        break;
      case kHexEntry:
        if (mode == kModeBrowse) {
          beginMode(kModeHex, kHexEntryRow);
          editor.nibbleCount = 0;
        } else {
          editor.nibbleCount = 0;
        }
        break;
      case kTextEntry:
        if (mode == kModeBrowse) beginMode(kModeText, kTextEntryRow);
        break;
      case kDigit:
        if (mode == kModeHex) {
          typeHexDigit(uint8_t(hexDigitValue(k)));
        } else if (mode == kModeBrowse && k == 'F') {
          beginMode(kModeFill, kFillRow);
          editor.markStart = editor.markEnd = editor.cursorAddress;
        } else if (mode == kModeBrowse && k == 'C') {
          beginMode(kModeCopy, kCopyRow);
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
