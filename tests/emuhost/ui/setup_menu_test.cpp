// The setup menu on the emulated screen: layout, keys and what it leaves in
// the setup block.
#include "emuhost/ui/screen_views.h"
#include "tests/emuhost/smk_test.h"
#include "tests/test_names.h"

namespace smktest {
namespace {

// Feeds scripted keys to the setup menu and checks the cells it draws, the result it returns and
// the record it leaves in smk::setup. The fake display keeps one picture for each wait for a key,
// so screens[0] is the menu before the first key and screens[n] the menu after n keys. The table
// cases cover what the keys do to the current record; the single tests cover layout, slots,
// redrawing and who owns the screen.
class SetupMenuTest : public ViewTest {
 protected:
  smk::MenuResult runMenu(std::initializer_list<uint8_t> keys) {
    // The keys have to be queued first, because setupMenu runs its whole key loop before it
    // returns.
    type(keys);
    return smk::setupMenu();
  }
};

TEST_F(SetupMenuTest, LayoutCellByCell) {
  runMenu({});
  const auto& s = display_.screens.front();
  // The high half of an attribute is the background, the low half the foreground: normal, hot and
  // title share background 7 and differ only in the letters, while a selected option changes its
  // background to 3.
  const uint8_t normal = 0x78, hot = 0x7F, sel = 0x3F, title = 0x7B, frame = 0x70;
  struct Label {
    int column, row;
    const char* text;
  };
  // Start columns follow from the label lengths: "ROM Type:" has 9 characters, so 23 + 9 - 1 = 31.
  // "* Clear" stands apart at column 54 and is left out of that check.
  const Label labels[] = {
      {23, 4, "ROM Type:"},  {26, 5, "Split:"},          {22, 7, "File Type:"},
      {25, 8, "Offset:"},    {21, 10, "Background:"},    {20, 11, "Editor File:"},
      {23, 12, "Download:"}, {18, 14, "Parallel Port:"}, {54, 14, "* Clear"},
  };
  for (const Label& l : labels) {
    EXPECT_EQ(text(l.column, l.row, int(strlen(l.text)), &s), l.text);
    // Only the first character is hot; it is the key that works the field.
    EXPECT_EQ(attr(l.column, l.row, &s), hot) << l.text;
    EXPECT_EQ(attr(l.column + 1, l.row, &s), normal) << l.text;
    if (l.column < 54) {
      EXPECT_EQ(l.column + int(strlen(l.text)) - 1, 31) << "labels end in column 31";
    }
  }
  EXPECT_EQ(text(22, 16, 10, &s), "\x1B \x1A Setup:");
  EXPECT_EQ(attr(24, 16, &s), hot);
  EXPECT_EQ(attr(25, 16, &s), normal);
  EXPECT_EQ(text(24, 18, 31, &s), "\x11\xC4\xD9 Save & Exit        ESC Exit");
  // The three glyphs of the Enter sign fill columns 24 to 26, so the hot attribute must end there.
  EXPECT_EQ(attr(26, 18, &s), hot);
  EXPECT_EQ(attr(27, 18, &s), normal);
  // "ESC" fills columns 47 to 49: 48 is its middle letter, and 51 is the E of "Exit".
  EXPECT_EQ(attr(48, 18, &s), hot);
  EXPECT_EQ(attr(51, 18, &s), normal);
  EXPECT_EQ(text(18, 20, 20, &s), "SABLEMARK Setup     ");
  EXPECT_EQ(attr(18, 20, &s), title);
  for (int x = 18; x <= 62; ++x) EXPECT_EQ(attr(x, 20, &s), x < 50 ? title : frame) << x;
  // Option fields: the current option selected, one normal blank between.
  EXPECT_EQ(text(33, 4, 28, &s), "27010 27512 27256 27128 2764");
  // With romType 0 the first option is selected. "27010" takes columns 33 to 37, 38 is the blank
  // between, and 39 starts the unselected "27512".
  EXPECT_EQ(attr(33, 4, &s), sel);
  EXPECT_EQ(attr(37, 4, &s), sel);
  EXPECT_EQ(attr(38, 4, &s), normal);
  EXPECT_EQ(attr(39, 4, &s), normal);
  EXPECT_EQ(text(33, 5, 12, &s), "8-bit 16-bit");
  EXPECT_EQ(text(33, 7, 25, &s), "Intel Motorola Hex Binary");
  EXPECT_EQ(text(33, 8, 6, &s), "000000");
  EXPECT_EQ(attr(33, 8, &s), normal);
  EXPECT_EQ(text(33, 10, 5, &s), "FF 00");
  EXPECT_EQ(text(33, 11, 14, &s), "Off New Update");
  EXPECT_EQ(text(33, 12, 6, &s), "On Off");
  EXPECT_EQ(text(33, 14, 10, &s), "Auto 1 2 3");
  EXPECT_EQ(text(33, 16, 19, &s), "0 1 2 3 4 5 6 7 8 9");
  // Ten digits with nine blanks between them take 19 cells, columns 33 to 51, so 52 must still
  // have the frame's attribute.
  EXPECT_EQ(attr(52, 16, &s), frame);  // no blank after the last option
  // Frame: box 15..63 x 3..21, separators at rows 15, 17, 19.
  EXPECT_EQ(s[3 * 80 + 15] & 0xFF, 0xDB);
  EXPECT_EQ(s[3 * 80 + 16] & 0xFF, 0xDF);
  EXPECT_EQ(s[21 * 80 + 30] & 0xFF, 0xDC);
  for (int row : {15, 17, 19}) EXPECT_EQ(s[row * 80 + 40] & 0xFF, 0xC4) << row;
  EXPECT_EQ(s[2 * 80 + 40], 0);
}

smk::SetupRecord record(uint8_t romType, uint8_t split = 0, uint8_t fileType = 0,
                        uint32_t offset = 0, uint8_t background = 0, uint8_t editorFile = 0,
                        uint8_t download = 0, uint8_t parallelPort = 0) {
  // Zeroing the record first matters because the cases compare it byte by byte with memcmp.
  smk::SetupRecord r{};
  r.romType = romType;
  r.split = split;
  r.fileType = fileType;
  smk::setSetupOffset(r, offset);
  r.background = background;
  r.editorFile = editorFile;
  r.download = download;
  r.parallelPort = parallelPort;
  return r;
}

struct MenuCase {
  const char* name;
  // The record before the first key; `current` is the one expected after the last.
  smk::SetupRecord start;
  std::vector<uint8_t> keys;
  smk::MenuResult result;
  smk::SetupRecord current;
};

using R = smk::MenuResult;
// Has to stay above kMenuCases: objects in one source file are initialised in the order of their
// definitions, and the table copies this record.
const smk::SetupRecord kOffset12345 = record(0, 0, 0, 0x012345);
// Option keys step forward and wrap: five ROM types take five R from 0 through 4 back to 0. In the
// offset cases the first Enter or Esc ends only the hex field, and the second leaves the menu.
// Typing 1, 2, 3 replaces 0x012345 by 0x000123 rather than adding digits to it, while a cancelled
// field keeps the old offset.
const MenuCase kMenuCases[] = {
    {"r acts as R", {}, {'r', kEnter}, R::SaveAndExit, record(1)},
    {"five R come back to 27010", {}, {'R', 'R', 'R', 'R', 'R', kEsc}, R::Exit, record(0)},
    {"each option key",
     {},
     {'s', 'f', 'f', 'b', 'e', 'e', 'd', 'p', 'p', 'p', kEsc},
     R::Exit,
     record(0, 1, 2, 0, 1, 2, 1, 3)},
    {"options wrap",
     record(4, 1, 3, 0, 1, 2, 1, 3),
     {'r', 's', 'f', 'b', 'e', 'd', 'p', kEsc},
     R::Exit,
     {}},
    {"offset typed",
     kOffset12345,
     {'o', '1', '2', '3', kEnter, kEnter},
     R::SaveAndExit,
     record(0, 0, 0, 0x000123)},
    {"offset with nothing typed", kOffset12345, {'o', kEnter, kEsc}, R::Exit, {}},
    {"offset cancelled by Esc", kOffset12345, {'o', '7', kEsc, kEsc}, R::Exit, kOffset12345},
    {"offset cancelled by O", kOffset12345, {'o', '7', 'o', kEsc}, R::Exit, kOffset12345},
    {"clear", record(2, 1, 3, 0x030201, 1, 2, 1, 3), {'*', kEsc}, R::Exit, {}},
    {"unknown keys do nothing",
     kOffset12345,
     {'X', kF1, kUp, ' ', '7', kEsc},
     R::Exit,
     kOffset12345},
};

void PrintTo(const MenuCase& c, std::ostream* os) {
  *os << '"' << c.name << '"';
}

class MenuKeys : public SetupMenuTest, public testing::WithParamInterface<MenuCase> {};

TEST_P(MenuKeys, ChangeTheCurrentRecord) {
  const MenuCase& c = GetParam();
  // A setup number other than 0 makes an unwanted reset or change of slot show up in the check
  // below.
  smk::setup.block.setupNumber = 4;
  smk::setup.current = c.start;
  display_.keys = c.keys;
  EXPECT_EQ(smk::setupMenu(), c.result);
  EXPECT_EQ(memcmp(&smk::setup.current, &c.current, 10), 0);
  EXPECT_EQ(smk::setup.block.setupNumber, 4);
  EXPECT_FALSE(smk::screen.directVideo) << "the screen is given back";
  EXPECT_TRUE(smk::run.menuShown);
  EXPECT_FALSE(std::filesystem::exists("SMKE.SET")) << "the menu itself never saves";
}

INSTANTIATE_TEST_SUITE_P(Keys, MenuKeys, testing::ValuesIn(kMenuCases),
                         [](const testing::TestParamInfo<MenuCase>& info) {
                           return testsupport::testName(info.param.name);
                         });

TEST_F(SetupMenuTest, ClearShowsTheDefaultsAtOnce) {
  // No field starts at zero here, so a first option found selected afterwards can only come from
  // the '*' key.
  smk::setup.current = record(2, 1, 3, 0x030201, 1, 2, 1, 3);
  runMenu({'*', kEsc});
  const auto& s = display_.screens[1];
  const std::pair<int, int> selected[] = {{33, 4},  {33, 5},  {33, 7}, {33, 10},
                                          {33, 11}, {33, 12}, {33, 14}};
  for (auto [x, y] : selected) EXPECT_EQ(attr(x, y, &s), 0x3F) << y;
  // The offset has no options to select, so its text is checked instead.
  EXPECT_EQ(text(33, 8, 6, &s), "000000");
}

TEST_F(SetupMenuTest, SlotsWrapAndKeepTheirEdits) {
  // Slots visited: Left goes 0 to 9, where 'r' sets ROM type 1; two Rights go 9, 0, 1, where 'r'
  // twice sets type 2; two Lefts go 1, 0, 9. The current record is put away on each move and the
  // new slot's record loaded.
  runMenu({kLeft, 'r', kRight, kRight, 'r', 'r', kLeft, kLeft, kEsc});
  const auto& atNine = display_.screens[1];
  // Setup digit n stands at column 33 + 2n, so 9 is at 51.
  EXPECT_EQ(attr(33 + 18, 16, &atNine), 0x3F) << "Left on 0 shows setup 9";
  EXPECT_EQ(attr(33, 16, &display_.screens[3]), 0x3F) << "Right on 9 shows setup 0";
  EXPECT_EQ(smk::setup.block.setupNumber, 9);
  EXPECT_EQ(smk::setup.current.romType, 1) << "the edit of slot 9 is found again";
  EXPECT_EQ(smk::setup.block.slots[1].romType, 2);
  EXPECT_EQ(smk::setup.block.slots[0].romType, 0);
  // After eight keys slot 9 is shown again; its ROM type 1, "27512", starts six cells to the right
  // of "27010".
  EXPECT_EQ(attr(33 + 6, 4, &display_.screens[8]), 0x3F);
}

TEST_F(SetupMenuTest, OptionOutsideItsRangeShowsNoneAndItsKeySetsZero) {
  smk::setup.current.editorFile = 7;
  runMenu({'e', kEsc});
  const auto& before = display_.screens[0];
  // "Off New Update" takes 14 cells, columns 33 to 46, and none of them may be marked as selected.
  for (int x = 33; x < 47; ++x) EXPECT_EQ(attr(x, 11, &before), 0x78) << x;
  EXPECT_EQ(smk::setup.current.editorFile, 0);
}

TEST_F(SetupMenuTest, UnknownKeysCauseNoRedraw) {
  // A cell spoiled before the 'x' stays spoiled: nothing was drawn for it.
  // After 'r' the fields are drawn again.
  display_.onKey = [](size_t i) {
    // Row 4, column 33 holds the first '2' of "27010". It is spoiled while the second and third
    // keys are awaited.
    if (i == 1 || i == 2) smk::screen.videoMemory[4 * 80 + 33] = 'Z';
  };
  runMenu({'x', 'x', 'r', kEsc});
  EXPECT_EQ(display_.screens[2][4 * 80 + 33], 'Z');
  // The attribute is normal, not selected, because 'r' has moved the selection on to "27512".
  EXPECT_EQ(display_.screens[3][4 * 80 + 33], 0x7800 | '2');
}

TEST_F(SetupMenuTest, FromTheEditorTheScreenIsKept) {
  // With the editor active the menu uses the screen that is already open and must not give it
  // back; the one who opened it closes it, here the test itself.
  smk::run.editorActive = true;
  smk::openScreen();
  EXPECT_EQ(runMenu({kEsc}), smk::MenuResult::Exit);
  EXPECT_TRUE(smk::screen.directVideo);
  EXPECT_EQ(display_.giveBacks, 0);
  smk::closeScreen();
}

}  // namespace
}  // namespace smktest
