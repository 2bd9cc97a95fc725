// Direct mode of the screen layer on the emulated screen.
#include "emuhost/ui/keyboard.h"
#include "tests/emuhost/smk_test.h"
#include "tests/test_names.h"

namespace smktest {
namespace {

using ScreenTest = ViewTest;

// Exercises direct mode of the screen layer on the fake display and checks the raw character and
// attribute cells it leaves. The tests share the globals smk::screen and smk::setup, so the screen
// is opened before anything is drawn or read from it. The hex field cases queue their keys first,
// then look at both the picture seen while typing and the memory left after the call.
TEST_F(ScreenTest, BoxAndSeparatorCoverTheirCellsInColourAndMonochrome) {
  for (bool mono : {false, true}) {
    smk::resetScreen();
    smk::setup.block.monochrome = mono ? 1 : 0;
    smk::openScreen();
    // Width and height count the inside only: the right edge is column 15 + 47 + 1 = 63 and the
    // bottom edge row 3 + 17 + 1 = 21. That is why the rows below are read 49 cells wide.
    smk::drawBox(15, 3, 47, 17);
    smk::drawSeparator(15, 15, 47);
    const uint8_t frame = mono ? 0x07 : 0x70;
    const std::string top = mono ? "\xDA" + std::string(47, '\xC4') + "\xBF"
                                 : "\xDB" + std::string(47, '\xDF') + "\xDB";
    const std::string bottom = mono ? "\xC0" + std::string(47, '\xC4') + "\xD9"
                                    : "\xDB" + std::string(47, '\xDC') + "\xDB";
    const std::string middle =
        (mono ? "\xB3" : "\xDB") + std::string(47, ' ') + (mono ? "\xB3" : "\xDB");
    const std::string sep =
        (mono ? "\xC3" : "\xDB") + std::string(47, '\xC4') + (mono ? "\xB4" : "\xDB");
    EXPECT_EQ(text(15, 3, 49), top);
    EXPECT_EQ(text(15, 4, 49), middle);
    EXPECT_EQ(text(15, 15, 49), sep);
    EXPECT_EQ(text(15, 21, 49), bottom);
    EXPECT_EQ(cell(14, 3), 0);  // nothing outside
    EXPECT_EQ(cell(64, 21), 0);
    EXPECT_EQ(cell(15, 22), 0);
    for (int x = 15; x <= 63; ++x) EXPECT_EQ(attr(x, 12), frame);
    EXPECT_EQ(smk::screen.textAttribute, frame);
    smk::closeScreen();
  }
}

TEST_F(ScreenTest, TakeOverOnceClearOnReopenAndGiveBackRestoresThePicture) {
  // An 'A' in attribute 0x07, put there before the take-over, shows both that opening clears the
  // picture and that closing brings it back.
  smk::screen.videoMemory[5] = 0x0741;
  smk::openScreen();
  EXPECT_TRUE(smk::screen.directVideo);
  EXPECT_EQ(cell(5, 0), 0);
  smk::putCell(1, 1, 'x');
  smk::openScreen();  // only clears
  EXPECT_EQ(cell(1, 1), 0);
  EXPECT_EQ(display_.takeOvers, 1);
  // Row offsets count cells, not bytes: row 24 starts at 1920.
  for (int r = 0; r < 25; ++r) EXPECT_EQ(smk::screen.rowOffsets[r], 80 * r);
  smk::closeScreen();
  EXPECT_FALSE(smk::screen.directVideo);
  EXPECT_EQ(cell(5, 0), 0x0741);
  EXPECT_EQ(display_.giveBacks, 1);
}

TEST_F(ScreenTest, TerminalWithoutColoursIsTheMonochromeAdapter) {
  display_.colours = false;
  smk::openScreen();
  EXPECT_TRUE(smk::screen.monoAdapter);
  EXPECT_EQ(smk::screen.styleTable[0], 0x07);
  EXPECT_EQ(smk::screen.styleTable[8], 0xC4);
  smk::closeScreen();
  EXPECT_EQ(smk::screen.styleTable[5], 0x70);  // kept for the rest of the run
}

TEST_F(ScreenTest, NoTerminalIsRefusedWithAMessageAndExitCode) {
  struct NoTerminal : FakeDisplay {
    bool takeOver(std::string& e) override {
      e = "no terminal";
      return false;
    }
  } none;
  smk::setDisplay(&none);
  // Refusal leaves openScreen by the ExitCalled exception, which carries the exit code; coming
  // back normally is the failure.
  try {
    smk::openScreen();
    FAIL() << "openScreen returned";
  } catch (ExitCalled& e) {
    EXPECT_EQ(e.code, smk::kExitNoTerminal);
  }
  EXPECT_FALSE(smk::screen.directVideo);
}

struct HexCase {
  const char* name;
  std::vector<uint8_t> keys;
  bool cancelled;
  // Checked for cancelled cases too: it then holds the digits typed so far, so '1' followed by Esc
  // gives 1.
  uint32_t value;
};

// A digit shifts the value left by four bits and only 24 bits stay: typing 1 to 7 makes 0x1234567,
// which is cut to 0x234567.
const HexCase kHexCases[] = {
    {"seven digits keep the last six",
     {'1', '2', '3', '4', '5', '6', '7', kEnter},
     false,
     0x234567},
    {"backspace on zero", {kBksp, kEnter}, false, 0},
    {"backspace drops the last digit", {'1', '2', '3', kBksp, kEnter}, false, 0x12},
    {"space starts again", {'1', '2', ' ', '4', kEnter}, false, 4},
    {"enter at once", {kEnter}, false, 0},
    {"lower-case digits", {'a', 'b', kEnter}, false, 0xAB},
    {"esc cancels", {'1', kEsc}, true, 1},
    {"lower-case o cancels", {'5', 'o'}, true, 5},
    {"upper-case O cancels", {'O'}, true, 0},
    {"G and arrows ignored", {'G', kLeft, kF1, '7', kEnter}, false, 7},
};

void PrintTo(const HexCase& c, std::ostream* os) {
  *os << '"' << c.name << '"';
}

class HexField : public ScreenTest, public testing::WithParamInterface<HexCase> {};

TEST_P(HexField, TakesSixDigits) {
  const HexCase& c = GetParam();
  smk::openScreen();
  display_.keys = c.keys;
  // Dropping earlier pictures makes front() the one taken while the field waits for its first key.
  display_.screens.clear();
  smk::setCursor(32, 8);
  smk::HexFieldResult r = smk::editHex24();
  EXPECT_EQ(r.cancelled, c.cancelled);
  EXPECT_EQ(r.value, c.value);
  // While typing: '»' and '«' in marker, the digits in normal.
  const auto& first = display_.screens.front();
  EXPECT_EQ(text(32, 8, 8, &first),
            "\xAF"
            "000000\xAE");
  EXPECT_EQ(attr(32, 8, &first), 0xFF);
  EXPECT_EQ(attr(33, 8, &first), 0x78);
  EXPECT_EQ(attr(39, 8, &first), 0xFF);
  // Afterwards the marks are blanked and the cursor is back at the start.
  EXPECT_EQ(cell(32, 8) & 0xFF, ' ');
  // 0x7820 is a blank (0x20) in the normal attribute 0x78, so the marker colour has gone along
  // with the mark.
  EXPECT_EQ(cell(39, 8), 0x7820);
  // The field covers columns 32 to 39, a mark on each side of six digits; 40 is the column just
  // after it.
  EXPECT_EQ(smk::screen.cursorColumn, 40);
}

INSTANTIATE_TEST_SUITE_P(Keys, HexField, testing::ValuesIn(kHexCases),
                         [](const testing::TestParamInfo<HexCase>& info) {
                           // GoogleTest accepts only letters, digits and underscores in these
                           // names, and the case names contain blanks.
                           return testsupport::testName(info.param.name);
                         });

}  // namespace
}  // namespace smktest
