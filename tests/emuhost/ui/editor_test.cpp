// The image editor on the emulated screen: layout, movement, entry modes,
// fill, copy, go to, and the Download, Update, Revert and Setup commands.
#include <sys/resource.h>

#include <csignal>

#include "emuhost/ui/screen_views.h"
#include "tests/emuhost/smk_test.h"
#include "tests/test_names.h"

namespace smktest {
namespace {

// Colour attributes, the high byte of a cell: plain dump cells, the cursor block, bytes inside a
// copy mark, and the text of the command box.
constexpr uint8_t kDump = 0x03, kCursor = 0x4F, kBright = 0x0B, kNormal = 0x78;

// Neighbouring bytes differ by 7 and the same place one page on differs by 1, so a byte shifted by
// one place or by 0x100 shows up. Within a page all 256 values occur once. Modulo 256: pattern(0)
// = 0x03, pattern(1) = 0x0A, pattern(0x21) = 0xEA, pattern(0x100) = 0x04.
uint8_t pattern(uint32_t a) {
  return uint8_t(a * 7 + (a >> 8) + 3);
}

// A test calls prepare() to set the geometry and write SMKE.ROM in the scratch directory, then
// edit() to run the editor on scripted keys, and then reads the snapshots the fake display took.
// Snapshot k is the state after k keys, so index 0 is the picture before the first key.
class EditorTest : public ViewTest {
 protected:
  // An editor file for the given ROM, holding the test pattern.
  void prepare(uint8_t romType, uint8_t split = 0, uint8_t fileType = 2, uint32_t offset = 0) {
    smk::setup.current.romType = romType;
    smk::setup.current.split = split;
    smk::setup.current.fileType = fileType;
    smk::setSetupOffset(smk::setup.current, offset);
    // Slot 0 of the setup block gets the same values as the current setup, so that the two agree
    // when the editor starts.
    smk::setup.block.slots[0] = smk::setup.current;
    // The image size follows from the ROM type and split, so this must come before the buffer
    // below is sized. Type 2 gives 0x8000 bytes, type 4 gives 0x2000.
    smk::setGeometry();
    std::vector<uint8_t> rom(smk::image.imageSize);
    for (uint32_t a = 0; a < rom.size(); ++a) rom[a] = pattern(a);
    writeFile("SMKE.ROM", rom);
  }
  // Keys are appended, not replaced. A test that runs the editor twice assigns a new FakeDisplay
  // in between, so that key and snapshot numbers start at 0 again.
  void edit(const std::vector<uint8_t>& keys) {
    display_.keys.insert(display_.keys.end(), keys.begin(), keys.end());
    smk::runEditor();
  }
  // Editor state and screen after all scripted keys.
  const smk::EditorState& endState() { return display_.editors.at(display_.keys.size()); }
  // n keys leave n + 1 snapshots, so the key count is the index of the last one; at() throws if
  // the run stopped before it.
  const std::vector<uint16_t>& endScreen() { return display_.screens.at(display_.keys.size()); }
  static std::vector<uint8_t> repeat(uint8_t key, int n) {
    // Round brackets matter here: with braces this would be a list of two bytes, n and the key, in
    // place of n copies of the key.
    return std::vector<uint8_t>(size_t(n), key);
  }
  // Joins key runs, so that literal lists such as {'c', kEnd} can stand next to repeat() in one
  // script.
  static std::vector<uint8_t> cat(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
  }
  // Every image byte outside [lo, hi] still holds the pattern.
  void expectUntouchedOutside(uint32_t lo, uint32_t hi) {
    // Both bounds are inclusive. Called with (1, 0) no address is exempt, since each one is below
    // 1 or above 0, and the whole image is checked.
    for (uint32_t a = 0; a < smk::image.imageSize; ++a) {
      if (a < lo || a > hi) {
        // ASSERT ends this helper at the first wrong byte, not the calling test, so one fault does
        // not print thousands of failures.
        ASSERT_EQ(smk::image.bytes[a], pattern(a)) << std::hex << a;
      }
    }
  }
};

TEST_F(EditorTest, LayoutCellByCell) {
  prepare(2);
  edit({});
  // With no keys scripted, the front snapshot is the picture as first drawn. A cell's index is row
  // * 80 + column.
  const auto& s = display_.screens.front();
  // Command box: frame 7..72 x 16..24, separator at row 22.
  EXPECT_EQ(s[16 * 80 + 7] & 0xFF, 0xDB);
  EXPECT_EQ(s[16 * 80 + 8] & 0xFF, 0xDF);
  EXPECT_EQ(s[24 * 80 + 72] & 0xFF, 0xDB);
  EXPECT_EQ(s[24 * 80 + 71] & 0xFF, 0xDC);
  EXPECT_EQ(s[22 * 80 + 8] & 0xFF, 0xC4);
  // The column right of the frame still holds 0: the box does not spill over its edge.
  EXPECT_EQ(s[17 * 80 + 73], 0);
  // Attributes are checked on the first two characters. Where a single letter is the command key
  // they differ; where the whole word names a key both are hot.
  struct Label {
    int column, row;
    const char* text;
    uint8_t firstAttr, secondAttr;
  };
  const uint8_t hot = 0x7F;
  const Label labels[] = {
      {10, 17, "HOME   \x18  PG UP", hot, hot},
      {10, 18, "BCKSP \x1B \x1A SPACE", hot, hot},
      {10, 19, "PG DN  \x19    END", hot, hot},
      {10, 21, "Offset:", hot, kNormal},
      {32, 17, "Hex Entry (\x11\xC4\xD9=end)", hot, kNormal},
      {32, 18, "Text Entry (\x11\xC4\xD9=end)", hot, kNormal},
      {32, 19, "Fill (\x11\xC4\xD9=fill)", hot, kNormal},
      {32, 20, "Copy (C=mark, \x11\xC4\xD9=copy)", hot, kNormal},
      {62, 17, "Download", hot, kNormal},
      {62, 18, "Update", hot, kNormal},
      {62, 19, "Revert", hot, kNormal},
      {62, 20, "Setup", hot, kNormal},
      {62, 21, "ESC Exit", hot, hot},
      {10, 23, "SABLEMARK Editor   ", 0x7B, 0x7B},
  };
  for (const Label& l : labels) {
    EXPECT_EQ(text(l.column, l.row, int(strlen(l.text)), &s), l.text);
    EXPECT_EQ(attr(l.column, l.row, &s), l.firstAttr) << l.text;
    EXPECT_EQ(attr(l.column + 1, l.row, &s), l.secondAttr) << l.text;
  }
  EXPECT_EQ(attr(65, 21, &s), kNormal);  // " Exit" after the hot "ESC"
  for (int x = 10; x < 72; ++x) EXPECT_NE(attr(x, 23, &s), 0x70 + 1) << "title inside the box";
  // Dump rows: address, '-', blank, cursor block on byte 0, characters.
  EXPECT_EQ(text(3, 0, 8, &s), "000000- ");
  EXPECT_EQ(text(3, 15, 8, &s), "0000F0- ");
  EXPECT_EQ(attr(3, 0, &s), kDump);
  char hex[4];
  snprintf(hex, sizeof hex, "%02X", pattern(0x21));
  // Address 0x21 is row 2, byte 1. Each hex byte takes three columns from column 12, so its digits
  // stand at column 15.
  EXPECT_EQ(text(12 + 3, 2, 2, &s), hex);
  // The block covers the two digits at 12 and 13 and the blank on either side of them.
  for (int x : {11, 12, 13, 14}) EXPECT_EQ(attr(x, 0, &s), kCursor) << x;
  EXPECT_EQ(attr(15, 0, &s), kDump);
  EXPECT_EQ(attr(61, 0, &s), kCursor);
  EXPECT_EQ(attr(62, 0, &s), kDump);
  EXPECT_EQ(s[60], 0) << "column 60 is never written";
  EXPECT_EQ(s[59] & 0xFF, ' ');
  // The characters start at column 61, one column per byte, so byte 1 of row 2 is at 62.
  EXPECT_EQ(s[2 * 80 + 61 + 1] & 0xFF, pattern(0x21));
  EXPECT_EQ(text(18, 21, 6, &s), "000000");
  EXPECT_EQ(attr(18, 21, &s), kNormal);
}

// prepare() is not called, so the scratch directory has no SMKE.ROM to load.
TEST_F(EditorTest, WithoutAnEditorFileEveryByteIsTheBackground) {
  // Background 1 stands for bytes of 0x00; the tests that leave this setting alone see 0xFF.
  smk::setup.current.background = 1;
  smk::setGeometry();
  edit({});
  const auto& s = display_.screens.front();
  for (int r = 0; r < 16; ++r) {
    // Sixteen bytes of two digits with a blank between them take 16 * 3 - 1 = 47 columns.
    EXPECT_EQ(text(12, r, 47, &s), "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00");
    // A zero byte is shown as 0xF9 in the character part, not as character 0.
    EXPECT_EQ(text(61, r, 16, &s), std::string(16, '\xF9'));
  }
}

// Keys pressed from address 0, and the cursor and top row address expected after the last of them.
struct MoveCase {
  const char* name;
  uint8_t romType, split;
  std::vector<uint8_t> keys;
  uint32_t cursor, top;
};

// The window of 16 rows moves just far enough to hold the cursor. One PgDn puts the cursor on
// 0x100, and top 0x10 makes its row the last one shown (0x10 + 0xF0). After a second, PgUp goes
// from 0x200 back to 0x100, above top 0x110, so the top becomes 0x100. Moves stop at both ends:
// Down from 0x1FFD in a 0x2000-byte image lands on 0x1FFF.
const MoveCase kMoveCases[] = {
    {"left and backspace on byte 0", 2, 0, {kLeft, kBksp}, 0, 0},
    {"right and space", 2, 0, {kRight, ' ', kRight}, 3, 0},
    {"down then up", 2, 0, {kDown, kDown, kUp}, 0x10, 0},
    {"up from 5 ends on 0", 2, 0, {kRight, kRight, kRight, kRight, kRight, kUp}, 0, 0},
    {"one PgDn", 2, 0, {kPgDn}, 0x100, 0x10},
    {"two PgDn", 2, 0, {kPgDn, kPgDn}, 0x200, 0x110},
    {"PgUp leaves the cursor on the top row", 2, 0, {kPgDn, kPgDn, kPgUp}, 0x100, 0x100},
    {"PgUp at the start", 2, 0, {kRight, kPgUp}, 0, 0},
    {"End of a 2764", 4, 0, {kEnd}, 0x1FFF, 0x1F00},
    {"End of a 27010 pair", 0, 1, {kEnd}, 0x3FFFF, 0x3FF00},
    {"right on the last byte", 4, 0, {kEnd, kRight, ' '}, 0x1FFF, 0x1F00},
    {"down near the end", 4, 0, {kEnd, kLeft, kLeft, kDown}, 0x1FFF, 0x1F00},
    {"PgDn near the end", 4, 0, {kEnd, kPgUp, kPgDn, kPgDn}, 0x1FFF, 0x1F00},
    {"home", 4, 0, {kEnd, kHome}, 0, 0},
    {"movement keeps hex entry", 2, 0, {'h', kDown, kRight}, 0x11, 0},
};

// GoogleTest finds this through the argument's namespace and prints the case name in a failure;
// otherwise it would dump the struct's raw bytes.
void PrintTo(const MoveCase& c, std::ostream* os) {
  *os << '"' << c.name << '"';
}

// EditorTest already derives from testing::Test, so the parameter interface alone is added;
// TestWithParam would bring in a second Test base.
class EditorMove : public EditorTest, public testing::WithParamInterface<MoveCase> {};

TEST_P(EditorMove, AtBothEndsAndByPages) {
  const MoveCase& c = GetParam();
  prepare(c.romType, c.split);
  edit(c.keys);
  EXPECT_EQ(endState().cursorAddress, c.cursor);
  EXPECT_EQ(endState().topAddress, c.top);
  EXPECT_FALSE(smk::screen.directVideo);
  expectUntouchedOutside(1, 0);  // movement changes no byte
}

INSTANTIATE_TEST_SUITE_P(Moves, EditorMove, testing::ValuesIn(kMoveCases),
                         [](const testing::TestParamInfo<MoveCase>& info) {
                           // GoogleTest allows just letters, digits and underscores in a parameter
                           // name, so the readable name with its blanks is converted.
                           return testsupport::testName(info.param.name);
                         });

struct EntryCase {
  const char* name;
  std::vector<uint8_t> keys;  // after moving to address 0x10 holding 0xA5
  std::vector<std::pair<uint32_t, uint8_t>> bytes;
  uint32_t cursor;
};

// A digit shifts the byte left by four bits and enters at the right: 0xA5 with '3' becomes 0x53,
// then with 'c' 0x3C, and the second digit moves the cursor on. H starts the count again: after
// 0x53, '4' gives 0x34 and '5' gives 0x45, and only then does the cursor move.
const EntryCase kEntryCases[] = {
    {"one digit stays", {'h', '3'}, {{0x10, 0x53}}, 0x10},
    {"two digits move on", {'h', '3', 'c'}, {{0x10, 0x3C}}, 0x11},
    {"one digit then a move", {'h', '3', kRight}, {{0x10, 0x53}}, 0x11},
    {"H restarts the byte", {'h', '3', 'H', '4', '5'}, {{0x10, 0x45}}, 0x11},
    {"digits in a row", {'h', 'd', 'e', 'a', 'd', kEnter}, {{0x10, 0xDE}, {0x11, 0xAD}}, 0x12},
    {"backspace only moves", {'h', kBksp, kBksp}, {}, 0x0E},
    {"text as typed", {'t', 'a', ' ', 'Z', kEnter}, {{0x10, 'a'}, {0x11, ' '}, {0x12, 'Z'}}, 0x13},
    {"text: backspace moves back", {'t', 'x', kBksp, kEnter}, {{0x10, 'x'}}, 0x10},
    {"text: tab dropped, 0xC8 acts as Up", {'t', 0x09, 0xC8}, {}, 0x00},
    {"text: digits and commands are text",
     {'t', 'd', 'u', 'r', 's', 'o', '~', 0x7F, kEsc},
     {{0x10, 'd'}, {0x11, 'u'}, {0x12, 'r'}, {0x13, 's'}, {0x14, 'o'}, {0x15, '~'}, {0x16, 0x7F}},
     0x17},
    {"digits do nothing in browse mode", {'1', 'a', 'b', 'e'}, {}, 0x10},
};

void PrintTo(const EntryCase& c, std::ostream* os) {
  *os << '"' << c.name << '"';
}

class EditorEntry : public EditorTest, public testing::WithParamInterface<EntryCase> {};

TEST_P(EditorEntry, HexAndTextEntry) {
  const EntryCase& c = GetParam();
  prepare(2);
  std::vector<uint8_t> rom = readBytes("SMKE.ROM");
  // The two halves of 0xA5 differ from each other and from the digits typed, so it shows which
  // half was kept after a single digit.
  rom[0x10] = 0xA5;
  writeFile("SMKE.ROM", rom);
  edit(cat({{kDown}, c.keys}));
  uint32_t lo = 0x10, hi = 0x10;
  // Expected image: the file as loaded, with the listed bytes put over it. A case with no bytes
  // thus expects no change.
  std::vector<uint8_t> expect(rom.begin(), rom.end());
  for (auto [a, v] : c.bytes) {
    expect[a] = v;
    hi = std::max(hi, a);
  }
  // Going one past the highest listed address also shows that entry did not run on into the next
  // byte.
  for (uint32_t a = lo; a <= hi + 1; ++a) EXPECT_EQ(smk::image.bytes[a], expect[a]) << " at " << a;
  EXPECT_EQ(endState().cursorAddress, c.cursor);
  EXPECT_EQ(smk::image.bytes[0x40], rom[0x40]);
}

INSTANTIATE_TEST_SUITE_P(Entries, EditorEntry, testing::ValuesIn(kEntryCases),
                         [](const testing::TestParamInfo<EntryCase>& info) {
                           return testsupport::testName(info.param.name);
                         });

TEST_F(EditorTest, HexEntryOnTheLastByteKeepsShifting) {
  prepare(4);
  // The cursor cannot move past 0x1FFF, so after 0x12 the third digit shifts into the same byte:
  // 0x12 becomes 0x23.
  edit({kEnd, 'h', '1', '2', '3'});
  EXPECT_EQ(smk::image.bytes[0x1FFF], 0x23);
  EXPECT_EQ(endState().cursorAddress, 0x1FFFu);
  expectUntouchedOutside(0x1FFF, 0x1FFF);
}

TEST_F(EditorTest, ModePointerShowsAndLeavesWithTheMode) {
  prepare(2);
  // The keys come in pairs, one entering a mode and one leaving it, so mode i shows in snapshot 2i
  // + 1 and is gone in 2i + 2.
  edit({'h', kEnter, 't', kEsc, 'f', kEsc, 'c', kEsc});
  const int rows[] = {17, 18, 19, 20};
  for (int i = 0; i < 4; ++i) {
    const auto& during = display_.screens[size_t(2 * i + 1)];
    const auto& after = display_.screens[size_t(2 * i + 2)];
    // Attribute 0xFF with character 0x10, the pointer; after the mode it is a blank (0x20) in the
    // box's normal attribute 0x78.
    EXPECT_EQ(during[rows[i] * 80 + 30], 0xFF10) << rows[i];
    EXPECT_EQ(after[rows[i] * 80 + 30], 0x7820) << rows[i];
  }
}

TEST_F(EditorTest, FillForwardAndBackward) {
  prepare(2);
  std::vector<uint8_t> rom = readBytes("SMKE.ROM");
  // The two planted values tell the fills apart. The value comes from the lower end of the range,
  // not from where F was pressed: the second fill starts at 0x20 but spreads the 0x00 from 0x08.
  rom[0x10] = 0x55;
  rom[0x08] = 0x00;
  writeFile("SMKE.ROM", rom);
  // 'F' at 10, cursor to 1F, Enter: 10..1F hold 0x55; then 'F' at 20, back to
  // 08, Enter: 08..20 hold the byte at 08.
  edit(cat(
      {{kDown, 'f'}, repeat(kRight, 15), {kEnter}, {kRight, 'F'}, repeat(kLeft, 24), {kEnter}}));
  // Down, F, 15 times Right and Enter are 18 keys, so this is the state right after the first
  // fill. Its bytes can't be checked at the end, since the second fill covers them.
  const smk::EditorState& afterFirst = display_.editors[18];
  EXPECT_EQ(afterFirst.cursorAddress, 0x1Fu);
  EXPECT_EQ(afterFirst.editorMode, smk::kModeBrowse);
  EXPECT_EQ(afterFirst.markStart, smk::kNoMark);
  for (uint32_t a = 0x08; a <= 0x20; ++a) EXPECT_EQ(smk::image.bytes[a], 0x00) << a;
  EXPECT_EQ(endState().cursorAddress, 0x08u);
  expectUntouchedOutside(0x08, 0x20);
}

// A key draws again only the dump rows it changed; the picture at every key
// is the one a full redraw gives (forced here by a cell spoilt in every row).
TEST_F(EditorTest, EveryKeyLeavesThePictureOfAFullRedraw) {
  const std::vector<uint8_t> keys =
      cat({repeat(kRight, 20),
           {'h', '4', '2', kEnter, 't', 'x', 'y', kEnter, 'f'},
           repeat(kDown, 3),
           {kEnter, 'c', kRight, kRight, 'c', kPgDn, kEnter, kEnd, kUp, kHome},
           repeat(kLeft, 2),
           {kPgDn, kPgDn, kPgUp, 'o', '1', '2', '3', kEnter}});
  std::vector<std::vector<uint16_t>> pictures[2];
  for (int spoil = 0; spoil < 2; ++spoil) {
    // The whole fixture is set up and torn down once per pass, inside the SetUp and TearDown that
    // GoogleTest runs itself. SetUp allows this by making a fresh directory, and leaveScratch by
    // doing nothing when none is left.
    SetUp();
    prepare(2);
    // The hook refers to the loop variable, so it must not outlive the pass; assigning a new
    // FakeDisplay below drops it together with the keys and snapshots.
    display_.onKey = [&](size_t) {
      for (int r = 0; spoil && r < 16; ++r)
        smk::screen.videoMemory[smk::screen.rowOffsets[r] + 5] = 0;
    };
    edit(keys);
    pictures[spoil] = display_.screens;
    TearDown();
    display_ = FakeDisplay();
  }
  ASSERT_EQ(pictures[0].size(), pictures[1].size());
  for (size_t k = 0; k < pictures[0].size(); ++k) {
    // A key that draws no dump (Enter in browse mode, the Go-to field) leaves the spoilt cells.
    std::vector<uint16_t> spoilt = pictures[1][k];
    for (int r = 0; r < 16; ++r) {
      uint16_t& c = spoilt[size_t(r * smk::kScreenColumns + 5)];
      // Just a cell that is still 0 in column 5 is excused, by taking the first run's value. All
      // other cells, and a column 5 that was drawn again, are compared as they are.
      if (c == 0) c = pictures[0][k][size_t(r * smk::kScreenColumns + 5)];
    }
    EXPECT_EQ(pictures[0][k], spoilt) << "key " << k;
  }
}

TEST_F(EditorTest, FillOrCopyLeftWithEscChangesNothing) {
  prepare(2);
  // Esc is pressed once with a fill range open and once with a copy range already marked, so both
  // kinds of pending mark have to be dropped.
  edit(cat({{'f'}, repeat(kRight, 5), {kEsc, 'c', kRight, 'c', kLeft, kEsc}}));
  expectUntouchedOutside(1, 0);
  EXPECT_EQ(endState().editorMode, smk::kModeBrowse);
  EXPECT_EQ(endState().markStart, smk::kNoMark);
}

TEST_F(EditorTest, CopyMarksBrightensAndCopiesOverlappingBothWays) {
  prepare(2);
  // 0..F marked, copied to 8: the source lies below the destination.
  edit(cat({{'c'}, repeat(kRight, 15), {'c'}, repeat(kLeft, 7), {kEnter}}));
  // C, 15 Right, C and 7 Left are 24 keys: the picture just before Enter, with 0..F marked and the
  // cursor on 8. The cursor's colour wins over the mark's on that byte.
  const auto& marked = display_.screens[24];
  EXPECT_EQ(attr(12, 0, &marked), kBright);
  EXPECT_EQ(attr(12 + 3 * 14, 0, &marked), kBright);
  EXPECT_EQ(attr(12 + 3 * 8, 0, &marked), kCursor);
  EXPECT_EQ(attr(61 + 3, 0, &marked), kBright);
  // Source 0..F and destination 8..17 share 8..F. A plain copy from the low end would overwrite
  // those before reading them and repeat the first 8 bytes.
  for (uint32_t a = 0; a < 16; ++a) EXPECT_EQ(smk::image.bytes[8 + a], pattern(a)) << a;
  // The cursor ends on the last byte written, 8 + 15 = 0x17.
  EXPECT_EQ(endState().cursorAddress, 0x17u);
  EXPECT_EQ(attr(12, 0, &endScreen()), kDump) << "the mark is gone";
  expectUntouchedOutside(0, 0x17);
}

TEST_F(EditorTest, CopyDownToAnOverlappingLowerPlace) {
  prepare(2);
  // 8..17 marked, copied to 2: the source lies above the destination.
  edit(cat({repeat(kRight, 8), {'c'}, repeat(kRight, 15), {'c'}, repeat(kLeft, 21), {kEnter}}));
  // Here the overlap is the other way round: destination 2..11 covers 8..11 of the source, so a
  // copy from the high end would spoil it.
  for (uint32_t a = 0; a < 16; ++a) EXPECT_EQ(smk::image.bytes[2 + a], pattern(8 + a)) << a;
  EXPECT_EQ(endState().cursorAddress, 0x11u);
  expectUntouchedOutside(2, 0x11);
}

TEST_F(EditorTest, CopyOfTheAnchorAloneAndAThirdMark) {
  prepare(2);
  // Anchor at 3, copy to 5; then a range 0..2 re-anchored at 6 by a third C.
  edit(cat(
      {repeat(kRight, 3),
       {'c', kRight, kRight, kEnter},
       {kHome, 'c', kRight, kRight, 'c', kRight, kRight, kRight, kRight, 'c', kRight, kEnter}}));
  // Enter after a single C copies one byte, the one at the anchor, from 3 to 5.
  EXPECT_EQ(smk::image.bytes[5], pattern(3));
  // The third C drops the range 0..2 and anchors at 6, so one byte goes from 6 to 7. Had the range
  // survived, 7 would hold pattern(0).
  EXPECT_EQ(smk::image.bytes[7], pattern(6));
  EXPECT_EQ(endState().cursorAddress, 7u);
  expectUntouchedOutside(5, 7);
  // Address 6 lies inside the span the check above leaves out, so it is checked on its own.
  EXPECT_EQ(smk::image.bytes[6], pattern(6));
}

TEST_F(EditorTest, CopyPastTheEndBeepsAndCopiesNothing) {
  prepare(4);
  // The copy would start at 0x1FFE and end at 0x200D, past the last byte 0x1FFF. It is refused as
  // a whole, with a bell, instead of being cut short.
  edit(cat({{'c'}, repeat(kRight, 15), {'c', kEnd, kLeft, kEnter}}));
  EXPECT_NE(consoleText().find('\x07'), std::string::npos);
  expectUntouchedOutside(1, 0);
  EXPECT_EQ(endState().editorMode, smk::kModeBrowse);
  EXPECT_EQ(endState().markStart, smk::kNoMark);
}

// Sixteen bytes copied so that the last lands on the image's last byte fit;
// one place further they would end one past the image.
TEST_F(EditorTest, CopyThatEndsOnTheLastByteFits) {
  prepare(4);
  // End, then 15 Left, gives 0x1FF0, and 0x1FF0 + 15 = 0x1FFF.
  edit(cat({{'c'}, repeat(kRight, 15), {'c', kEnd}, repeat(kLeft, 15), {kEnter}}));
  EXPECT_EQ(consoleText().find('\x07'), std::string::npos);
  uint32_t last = smk::image.imageSize - 1;
  for (uint32_t a = 0; a < 16; ++a) EXPECT_EQ(smk::image.bytes[last - 15 + a], pattern(a)) << a;
}

TEST_F(EditorTest, CopyThatWouldEndOnePastTheImageBeeps) {
  prepare(4);
  // One Left fewer gives 0x1FF1, and 0x1FF1 + 15 = 0x2000, which is the image size and so the
  // first address outside.
  edit(cat({{'c'}, repeat(kRight, 15), {'c', kEnd}, repeat(kLeft, 14), {kEnter}}));
  EXPECT_NE(consoleText().find('\x07'), std::string::npos);
  expectUntouchedOutside(1, 0);
}

// The typed text includes the key that ends the field: Enter accepts it, Esc or a second O cancels
// it. Cursor and top are image addresses, while the row label is the address as displayed.
struct GoToCase {
  const char* name;
  uint8_t fileType;
  uint32_t offset;
  std::string typed;
  uint32_t cursor, top;
  const char* firstRowLabel;
};

// For file types 0 and 1 the offset is part of the displayed address: with offset 0x8000, typing
// 8123 goes to 0x123, and the top row 0x100 is labelled 008100. An address below the offset goes
// to 0, one past the end to the last byte, 0x7FFF. File type 2 leaves the offset out.
const GoToCase kGoToCases[] = {
    {"Intel with offset", 0, 0x8000, "8123\r", 0x123, 0x100, "008100"},
    {"Intel below the offset", 0, 0x8000, "1000\r", 0, 0, "008000"},
    {"Motorola past the end", 1, 0x8000, "FFFFFF\r", 0x7FFF, 0x7F00, "00FF00"},
    {"Hex takes image addresses", 2, 0x8000, "123\r", 0x123, 0x100, "000100"},
    {"cancelled", 2, 0, "55\x1b", 0, 0, "000000"},
    {"cancelled by O", 2, 0, "55o", 0, 0, "000000"},
};

void PrintTo(const GoToCase& c, std::ostream* os) {
  *os << '"' << c.name << '"';
}

class EditorGoTo : public EditorTest, public testing::WithParamInterface<GoToCase> {};

TEST_P(EditorGoTo, GoToUsesDisplayAddresses) {
  const GoToCase& c = GetParam();
  prepare(2, 0, c.fileType, c.offset);
  edit(cat({{'o'}, std::vector<uint8_t>(c.typed.begin(), c.typed.end())}));
  EXPECT_EQ(endState().cursorAddress, c.cursor);
  EXPECT_EQ(endState().topAddress, c.top);
  EXPECT_EQ(text(3, 0, 6, &endScreen()), c.firstRowLabel);
  // The field shows while typing, between its marks at columns 17 and 24.
  EXPECT_EQ(attr(17, 21, &display_.screens[1]), 0xFF);
  EXPECT_EQ(attr(24, 21, &display_.screens[1]), 0xFF);
}

INSTANTIATE_TEST_SUITE_P(GoTos, EditorGoTo, testing::ValuesIn(kGoToCases),
                         [](const testing::TestParamInfo<GoToCase>& info) {
                           return testsupport::testName(info.param.name);
                         });

TEST_F(EditorTest, DisplayAddressesWrapAt24Bits) {
  prepare(2, 0, 0, 0xFFFF00);
  // The cursor goes to 0x100 and the top to 0x10. Row 15 and the offset field then show 0xFFFF00 +
  // 0x100 = 0x1000000, which loses its top digit and reads 000000.
  edit({kPgDn});
  EXPECT_EQ(text(3, 0, 6, &endScreen()), "FFFF10");
  EXPECT_EQ(text(3, 15, 6, &endScreen()), "000000");
  EXPECT_EQ(text(18, 21, 6, &endScreen()), "000000");
}

TEST_F(EditorTest, GoToInFillModeKeepsTheAnchor) {
  prepare(2);
  // F anchors at 0, the first Enter ends the Go-to field at 0x40 and the second does the fill, so
  // 0..0x40 all take the byte at 0.
  edit({'f', 'o', '4', '0', kEnter, kEnter});
  for (uint32_t a = 0; a <= 0x40; ++a) EXPECT_EQ(smk::image.bytes[a], pattern(0)) << a;
  expectUntouchedOutside(0, 0x40);
}

TEST_F(EditorTest, UpdateThenRevertKeepsTheEdits) {
  prepare(2);
  // The first entry puts 0x12 at 0 and is saved; the second puts 0x34 at 1, where the cursor had
  // moved, and is not. Revert reads the saved file back, so just the second is lost.
  edit({'h', '1', '2', kEnter, 'u', 'h', '3', '4', kEnter, 'r'});
  EXPECT_EQ(smk::image.bytes[0], 0x12);
  EXPECT_EQ(smk::image.bytes[1], pattern(1)) << "the edit after Update is reverted";
  std::vector<uint8_t> file = readBytes("SMKE.ROM");
  ASSERT_EQ(file.size(), 0x8000u);
  EXPECT_EQ(file[0], 0x12);
  EXPECT_NE(consoleText().find("Saving editor file..."), std::string::npos);
  EXPECT_EQ(display_.takeOvers, 3) << "each command gives the screen back and takes it again";
  EXPECT_EQ(endState().cursorAddress, 2u) << "Revert keeps the cursor";
}

TEST_F(EditorTest, RevertOfAWronglySizedFileGivesTheBackground) {
  prepare(2);
  edit({'h', '1', '2', kEnter});
  // 100 bytes do not match the 0x8000 the setup asks for. None of the 0x42 bytes may reach the
  // image, not even the first 100.
  writeFile("SMKE.ROM", std::vector<uint8_t>(100, 0x42));
  display_ = FakeDisplay();
  edit({'r'});
  for (uint32_t a = 0; a < 0x8000; ++a) ASSERT_EQ(smk::image.bytes[a], 0xFF) << a;
}

// A command whose file step fails shows the error line on the DOS screen and
// waits there for a key; then the editor comes back with the image, the
// cursor and the setup as they were, and no file has changed.
struct FailedStep {
  const char* name;
  std::vector<uint8_t> command;  // its keys, ending on the one that runs it
  void (*fault)();               // makes the file step fail, just before it runs
  const char* lines;             // what the step prints on the DOS screen
};

// Makes a write fail part way, like a full disk: SMKE.ROM needs 0x8000 bytes and the limit is
// 1000.
void lowFileSizeLimit() {
  // By default this signal ends the process when the limit is passed; when it is ignored the write
  // returns an error instead.
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit limit;
  getrlimit(RLIMIT_FSIZE, &limit);
  // Just the soft limit is lowered. An ordinary process may raise it again up to the hard limit,
  // but could not raise a lowered hard limit.
  limit.rlim_cur = 1000;
  setrlimit(RLIMIT_FSIZE, &limit);
}

void liftFileSizeLimit() {
  rlimit limit;
  getrlimit(RLIMIT_FSIZE, &limit);
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_FSIZE, &limit);
}

// A directory cannot be opened for writing, even by root, whom permission bits would not stop.
// Removing a name that does not exist is no error, so this also serves for SMKE.SET, which
// prepare() does not write.
void directoryInsteadOf(const char* name) {
  std::filesystem::remove(name);
  std::filesystem::create_directory(name);
}

const FailedStep kFailedSteps[] = {
    {"UpdateIntoADirectory",
     {'u'},
     [] { directoryInsteadOf("SMKE.ROM"); },
     "Saving editor file...\r\n\r\nOUTPUT FILE ERROR!!!  \x07"
     "Access denied\r\n"},
    {"UpdateOnAFullDisk",
     {'u'},
     lowFileSizeLimit,
     "Saving editor file...\r\n\r\nFILE WRITE ERROR!!!  \x07Insufficient disk space\r\n"},
    {"RevertOfADirectory",
     {'r'},
     [] { directoryInsteadOf("SMKE.ROM"); },
     "Getting editor file...\r\n\r\nINPUT FILE ERROR!!!  \x07"
     "Access denied: SMKE.ROM\r\n"},
    {"RevertWithAReadError",
     {'r'},
     [] {
       // Unlike a directory, this file opens normally, so the failure comes from reading and takes
       // the other error path.
       std::filesystem::remove("SMKE.ROM");
       std::filesystem::create_symlink("/proc/self/mem", "SMKE.ROM");  // reading 0 is EIO
     },
     "Getting editor file...\r\n\r\nFILE READ ERROR!!!  \x07Insufficient disk space\r\n"},
    {"SetupSavedIntoADirectory",
     {'s', 'r', kEnter},
     [] { directoryInsteadOf("SMKE.SET"); },
     "Saving setup file...\r\n\r\nOUTPUT FILE ERROR!!!  \x07"
     "Access denied\r\n"},
};

void PrintTo(const FailedStep& step, std::ostream* os) {
  *os << step.name;
}

class EditorFailedStepTest : public EditorTest, public testing::WithParamInterface<FailedStep> {};

TEST_P(EditorFailedStepTest, ShowsTheErrorAndComesBackAsItWas) {
  const FailedStep& step = GetParam();
  prepare(2);
  const std::vector<uint8_t> fileBefore = readBytes("SMKE.ROM");
  // An edit, the cursor to 000040, the command, a key on the DOS screen, then
  // one more edit to show the editor goes on.
  const std::vector<uint8_t> before = {'h', '1', '2', kEnter, 'o', '4', '0', kEnter};
  // Index of the key that runs the command: 8 for a single-key command, 10 for S, R, Enter. The
  // key after it, 'x', answers the prompt on the DOS screen.
  const size_t commandKey = before.size() + step.command.size() - 1;
  const size_t answerKey = commandKey + 1;
  std::vector<uint8_t> keys = cat({before, step.command, {'x', 'h', '3', '4', kEnter}});
  // Statics outlive one parameter case, so each is set again for the next: these by the
  // assignments below, the image and setup copies by the hook at the command's first key.
  static const FailedStep* current;
  static size_t startAt, faultAt, answerAt;
  static bool activeAtAnswer;
  static std::vector<uint8_t> imageAtCommand;
  static smk::SetupState setupAtCommand;
  current = &step;
  startAt = before.size();
  faultAt = commandKey;
  answerAt = answerKey;
  // Starts as true so that the check below also fails if the answer key is never asked for.
  activeAtAnswer = true;
  display_.onKey = [this](size_t i) {
    if (i == startAt) {
      // The whole buffer is kept, not just imageSize bytes, so a change beyond the image's end is
      // noticed too.
      imageAtCommand.assign(smk::image.bytes, smk::image.bytes + smk::kImageBufferSize);
      setupAtCommand = smk::setup;
    }
    if (i == faultAt) {
      // Cleared just before the command runs, so the captured text starts with the command's own
      // first line.
      consoleText().clear();
      current->fault();
    }
    if (i == answerAt) activeAtAnswer = display_.isActive || smk::screen.directVideo;
  };
  try {
    edit(keys);
  } catch (const ExitCalled& e) {
    // The limit holds for the whole process, so it is lifted on this way out as well; later tests
    // could not write their files otherwise.
    liftFileSizeLimit();
    FAIL() << "the run ended with exit code " << e.code;
  }
  liftFileSizeLimit();
  EXPECT_EQ(consoleText().substr(0, consoleText().find("Press")), std::string(step.lines));
  EXPECT_NE(
      consoleText().find(std::string(step.lines) + "Press any key to return to the editor\r\n"),
      std::string::npos)
      << consoleText();
  EXPECT_FALSE(activeAtAnswer) << "the key is asked for on the DOS screen";
  // One take-over at the start and one on coming back from the DOS screen.
  EXPECT_EQ(display_.takeOvers, 2);
  // The editor state and the image as at the command, with the later edit.
  const smk::EditorState& atCommand = display_.editors.at(before.size());
  const smk::EditorState& afterReturn = display_.editors.at(answerKey + 1);
  EXPECT_EQ(afterReturn.cursorAddress, atCommand.cursorAddress);
  EXPECT_EQ(afterReturn.topAddress, atCommand.topAddress);
  EXPECT_EQ(afterReturn.editorMode, smk::kModeBrowse);
  // The entry after the return writes 0x34 at the kept cursor, 0x40. With that put into the saved
  // copy, the two buffers must be equal.
  imageAtCommand[0x40] = 0x34;
  EXPECT_EQ(0, std::memcmp(smk::image.bytes, imageAtCommand.data(), smk::kImageBufferSize));
  EXPECT_EQ(smk::image.bytes[0], 0x12);
  // The Setup case had already changed the ROM type in the menu, so block, current setup and image
  // size must all be back to their old values.
  EXPECT_EQ(0, std::memcmp(&smk::setup.block, &setupAtCommand.block, sizeof smk::setup.block));
  EXPECT_EQ(0,
            std::memcmp(&smk::setup.current, &setupAtCommand.current, sizeof smk::setup.current));
  EXPECT_EQ(smk::image.imageSize, 0x8000u);
  // Nothing written, no scratch file left.
  if (std::filesystem::is_regular_file(std::filesystem::symlink_status("SMKE.ROM"))) {
    // symlink_status does not follow links, so the cases that replaced SMKE.ROM by a directory or
    // a link skip this comparison.
    EXPECT_EQ(readBytes("SMKE.ROM"), fileBefore);
  }
  for (const auto& e : std::filesystem::directory_iterator(".")) {
    std::string name = e.path().filename();
    EXPECT_TRUE(name == "SMKE.ROM" || name == "SMKE.SET") << name << " left behind";
  }
}

INSTANTIATE_TEST_SUITE_P(Steps, EditorFailedStepTest, testing::ValuesIn(kFailedSteps),
                         [](const testing::TestParamInfo<FailedStep>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(EditorTest, DownloadToTheSimulatedEmulatorShowsItsCount) {
  prepare(2);
  const std::filesystem::path memory = dir_ / "emulator.bin";
  smk::configurePorts(("sim:" + memory.string()).c_str());
  std::vector<uint16_t> duringProgress;
  smk::setRefreshHook(nullptr);
  edit({'h', 'a', 'b', kEnter, 'd'});
  // The ports are finished before the emulator's memory file is read back.
  smk::finishPorts();
  std::vector<uint8_t> mem = readBytes(memory);
  ASSERT_EQ(mem.size(), 0x20000u);
  // A 0x8000-byte image fills the top of the 0x20000-byte memory: 0x20000 - 0x8000 = 0x18000 holds
  // image byte 0, and 0x1FFFF holds byte 0x7FFF.
  EXPECT_EQ(mem[0x18000], 0xAB);
  EXPECT_EQ(mem[0x18001], pattern(1));
  EXPECT_EQ(mem[0x1FFFF], pattern(0x7FFF));
  const auto& after = display_.screens[5];
  EXPECT_EQ(text(57, 17, 4, &after), "    ") << "count and pointer are removed";
  EXPECT_EQ(attr(57, 17, &after), kNormal);
  EXPECT_EQ(consoleText().find('\x07'), std::string::npos) << "no bell";
}

TEST_F(EditorTest, DownloadProgressCountsInTheCommandBox) {
  prepare(2);
  smk::configurePorts(("sim:" + (dir_ / "emulator.bin").string()).c_str());
  // The hook below captures nothing, so what it collects goes into a static, emptied here in case
  // the test is repeated in one process.
  static std::vector<std::string> seen;
  seen.clear();
  smk::openScreen();  // the first take-over installs the screen's own hook
  smk::closeScreen();
  smk::setRefreshHook([] {
    // The condition leaves out calls made while the screen is not taken over, when the cells are
    // not the editor's.
    if (smk::screen.directVideo) seen.push_back(text(57, 17, 4));
  });
  edit({'d'});
  // The hook is global state, so it is taken out again before the test ends.
  smk::setRefreshHook(nullptr);
  smk::finishPorts();
  // The refresh hook is called during the progress; the pointer stands at 60.
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back().substr(3), "\x10");
  // The last count is 0x7F, the number of the last 256-byte block in 0x8000 bytes when counting
  // from 0.
  EXPECT_EQ(seen.back().substr(0, 3), "07F");
}

TEST_F(EditorTest, DownloadWithoutEmulatorBeepsAndLeavesTheImage) {
  for (const char* ports : {"none", "idle"}) {
    display_ = FakeDisplay();
    prepare(2);
    smk::configurePorts(ports);
    // Without this the bell from the first port setting would satisfy the check for the second.
    consoleText().clear();
    edit({'d'});
    EXPECT_NE(consoleText().find('\x07'), std::string::npos) << ports;
    EXPECT_EQ(text(57, 17, 4, &display_.screens[1]), "    ") << ports;
    expectUntouchedOutside(1, 0);
  }
}

TEST_F(EditorTest, ChosenPortThatCannotOpenBeepsAndKeepsTheEdits) {
  prepare(2);
  // Selects the second entry of the port list below, the one whose path does not exist.
  smk::setup.current.parallelPort = 2;
  smk::configurePorts("none,/nonexistent/parport7");
  consoleText().clear();
  testing::internal::CaptureStderr();
  edit({'h', '1', '2', kEnter, 'd', 'h', '3', '4', kEnter});
  // The port's message waits until the screen is given back.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "SMK: printer port 2: /nonexistent/parport7: No such file or directory\n");
  EXPECT_NE(consoleText().find('\x07'), std::string::npos) << "the bell, as for no emulator";
  EXPECT_EQ(smk::image.bytes[0], 0x12);
  EXPECT_EQ(smk::image.bytes[1], 0x34) << "the editor went on after the download";
}

TEST_F(EditorTest, SetupChangeToASmallerRomMovesTheCursorIn) {
  prepare(2);  // 27256
  smk::setup.current.fileType = 2;
  // Cursor to 005000, then Setup: R twice (27256 -> 27128 -> 2764), Enter.
  edit({'o', '5', '0', '0', '0', kEnter, 's', 'r', 'r', kEnter, 'r'});
  // Six keys for the Go-to and four for Setup make ten. The cursor at 0x5000 no longer exists in
  // 0x2000 bytes and moves to the last byte; the R after this is the editor's Revert, as Enter has
  // closed the menu.
  const smk::EditorState& afterSetup = display_.editors[10];
  EXPECT_EQ(afterSetup.cursorAddress, 0x1FFFu);
  EXPECT_EQ(afterSetup.topAddress, 0x1F00u);
  EXPECT_EQ(smk::image.imageSize, 0x2000u);
  std::vector<uint8_t> set = readBytes("SMKE.SET");
  ASSERT_EQ(set.size(), 102u);
  EXPECT_EQ(set[0], 4);
  // Revert of the 32 KB editor file under a 2764: all background.
  for (uint32_t a = 0; a < 0x2000; ++a) ASSERT_EQ(smk::image.bytes[a], 0xFF) << a;
}

TEST_F(EditorTest, SetupLeftWithEscPutsEveryThingBack) {
  prepare(2);
  // A value in another slot that differs from the current setup, so the comparison covers more
  // than the slot being edited.
  smk::setup.block.slots[3].romType = 3;
  const smk::SetupBlock before = smk::setup.block;
  edit({'s', 'r', kRight, kRight, 'r', 'r', kEsc});
  EXPECT_EQ(memcmp(&smk::setup.block, &before, sizeof before), 0);
  EXPECT_EQ(smk::setup.current.romType, 2);
  EXPECT_FALSE(std::filesystem::exists("SMKE.SET"));
  EXPECT_EQ(smk::image.imageSize, 0x8000u);
  // The editor's screen is drawn again over the menu.
  EXPECT_EQ(text(3, 0, 7, &display_.screens[7]), "000000-");
  // Leaving Setup with Esc saves nothing, so the DOS screen is never needed in between.
  EXPECT_EQ(display_.takeOvers, 1);
}

TEST_F(EditorTest, EnterInBrowseModeAndUnknownKeysDoNotRedraw) {
  prepare(2);
  display_.onKey = [](size_t i) {
    // Spoils the first address digit of row 0 before Enter and before 'x'. If either key drew the
    // row, the Z would be gone from snapshot 3; the Right after them does draw it and brings back
    // '0' in the dump colour.
    if (i == 1 || i == 2) smk::screen.videoMemory[3] = 'Z';
  };
  edit({kRight, kEnter, 'x', kRight});
  EXPECT_EQ(display_.screens[3][3], 'Z');
  EXPECT_EQ(display_.screens[4][3], 0x0300 | '0');
}

}  // namespace
}  // namespace smktest
