// The editor's dump: sixteen rows of an address, sixteen bytes in hex and the
// same bytes as characters, with the cursor and the marked range.
#include <cstring>

#include "emuhost/core/image.h"
#include "emuhost/core/setup.h"
#include "emuhost/smktext/text.h"
#include "emuhost/ui/editor.h"
#include "emuhost/ui/screen.h"

namespace smk {

namespace {

constexpr uint8_t kDumpRows = 16;
constexpr uint8_t kDumpAddressColumn = 3;

constexpr char kAddressGap[] = "- ~";  // after a row's address
constexpr char kNormal[] = "\xF8~";    // selects normal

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

void forgetDrawnDump() {
  for (DrawnRow& row : drawnRows) row.valid = false;
}

void printDisplayAddress(uint32_t address) {
  if (usesDisplayOffset(setup.current)) address += setupOffset(setup.current);
  printHex24(address & kAddressMask);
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

}  // namespace smk
