/*
 * Checks how the text of a pin map becomes a table from port lines to GPIO lines, and how its
 * faults are worded. A line's index ties the parts together: portLineByName turns a name into it,
 * parsePinMap and loadPinMap fill the entry at that index, and missingLines and ftdiPinMap then
 * hold the filled map against what a board or a chip needs. The built-in Raspberry Pi map is also
 * compared with the manual page, read from the source tree. Most messages are compared word for
 * word, so a change of their wording has to be made here too.
 */
#include "platform/port/pin_map.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

#include "boards/adapter_lines.h"
#include "boards/emulator_link_lines.h"
#include "platform/port/ftdi_pins.h"
#include "tests/scratch_dir.h"

namespace {

using platform::Bias;
using platform::parsePinMap;
using platform::PinMap;
using platform::portLineByName;

// The indices run on through the three registers: D0-D7 are 0-7, S3-S7 are 8-12 and C0-C3 are
// 13-16, so S7 is 8 + (7 - 3) = 12. Case does not matter, index 10 has two signal names, and a bit
// outside its register's range gives -1, as the empty name does.
TEST(PinMap, NamesOfRegisterBitsAndSignalsAlike) {
  struct Case {
    const char* name;
    int index;
  } cases[] = {{"D0", 0},        {"d7", 7},        {"S3", 8},      {"ERROR", 8}, {"select", 9},
               {"PAPEROUT", 10}, {"PaperEnd", 10}, {"ACK", 11},    {"S7", 12},   {"BUSY", 12},
               {"C0", 13},       {"STROBE", 13},   {"AUTOFD", 14}, {"INIT", 15}, {"SELECTIN", 16},
               {"C3", 16},       {"D8", -1},       {"S2", -1},     {"C4", -1},   {"", -1}};
  for (const Case& c : cases) EXPECT_EQ(portLineByName(c.name), c.index) << c.name;
}

TEST(PinMap, ReadsLinesOptionsAndComments) {
  PinMap map;
  std::string error;
  // The text mixes what the parser has to put up with: a tab before a name, several spaces between
  // words, a comment after the options, a CR before the line end, a blank line and a last line
  // without an end.
  ASSERT_TRUE(
      parsePinMap("# adapter on a small board\n"
                  "D0 17\n"
                  "\tD1   3  invert   # through an inverting buffer\r\n"
                  "\n"
                  "ACK 5\n"
                  "BUSY 6 pull-down invert\n"
                  "S3 7 disable\n"
                  "INIT 65535\n"
                  "STROBE 12",
                  map, error))
      << error;
  EXPECT_TRUE(map.lines[0].mapped);
  EXPECT_EQ(map.lines[0].line, 17u);
  EXPECT_FALSE(map.lines[0].inverted);
  EXPECT_EQ(map.lines[0].bias, Bias::AsIs);
  EXPECT_EQ(map.lines[1].line, 3u);
  EXPECT_TRUE(map.lines[1].inverted);
  // A map that leaves lines out still parses; whether a board can do without them is a separate
  // question, put to missingLines.
  EXPECT_FALSE(map.lines[2].mapped) << "a line left out";
  EXPECT_EQ(map.lines[11].bias, Bias::PullUp) << "an input is pulled up unless told";
  EXPECT_EQ(map.lines[12].bias, Bias::PullDown);
  EXPECT_TRUE(map.lines[12].inverted);
  EXPECT_EQ(map.lines[8].bias, Bias::Disable);
  EXPECT_EQ(map.lines[15].line, 65535u) << "the highest line number";
  EXPECT_EQ(map.lines[13].line, 12u) << "the last line needs no line end";
  EXPECT_EQ(map.lines[0].fileLine, 2);
  EXPECT_EQ(map.lines[13].fileLine, 9) << "the line of the file that gives it";
}

TEST(PinMap, RefusesFaultsWithTheirLine) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"D0 17\nD9 4\n",
       "2: no port line of that name (D0-D7, S3-S7, C0-C3, or a signal: ERROR, SELECT, PAPEROUT, "
       "ACK, BUSY, STROBE, AUTOFD, INIT, SELECTIN)"},
      {"D0\n", "1: D0 needs a line number"},
      {"D0 x17\n", "1: D0: the line number is not a number from 0 to 65535"},
      {"D0 -1\n", "1: D0: the line number is not a number from 0 to 65535"},
      {"D0 65536\n", "1: D0: the line number is not a number from 0 to 65535"},
      {"D0 17\nd0 18\n", "2: D0 is mapped twice"},
      {"D0 17\nACK 17\n", "2: line 17 carries D0 already"},
      {"SELECTIN 4\nD0 4\n", "2: line 4 carries SELECTIN already"},
      {"D0 17 invert INVERT\n", "1: D0: invert given twice"},
      {"ACK 5 pull-up pull-down\n", "1: ACK: a second bias"},
      {"ACK 5 pullup\n", "1: ACK: word 3 is none of invert, pull-up, pull-down and disable"},
      {"STROBE 12 pull-up\n", "1: STROBE is an output: a bias is for the status inputs"},
      {"D0 17 invert 18\n", "1: D0: word 4 is none of invert, pull-up, pull-down and disable"},
  };
  for (const Case& c : cases) {
    PinMap map;
    map.lines[3].mapped = true;  // a failed parse leaves the map as it was
    std::string error;
    EXPECT_FALSE(parsePinMap(c.text, map, error)) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
    EXPECT_TRUE(map.lines[3].mapped && !map.lines[0].mapped) << c.text;
  }
}

TEST(PinMap, RaspberryPiDefaultAvoidsTheHeadersSpecialLines) {
  const PinMap& pi = platform::raspberryPiMap();
  for (int i = 0; i < platform::kPortLines; ++i) {
    const auto& l = pi.lines[i];
    EXPECT_TRUE(l.mapped);
    // BCM 0 and 1 are the ID EEPROM's and 2 and 3 are I2C, so the range starts at 4; 27 is the
    // highest line on the 40-pin header.
    EXPECT_TRUE(l.line >= 4 && l.line <= 27) << "ID EEPROM, I2C and BCM 28+ stay free";
    EXPECT_TRUE(l.line != 14 && l.line != 15) << "the UART console stays free";
    EXPECT_FALSE(l.inverted) << "the lines carry the DB-25 levels";
    // The same defaults the parser gives a line without a bias word: a pull-up for an input,
    // nothing for an output.
    EXPECT_EQ(l.bias, pi.isInput(i) ? Bias::PullUp : Bias::AsIs);
  }
  EXPECT_EQ(pi.lines[0].line, 17u);
}

// The overview page shows the built-in map as a file and as a wiring table;
// both must be the map the program uses.
TEST(PinMap, TheOverviewPageShowsTheBuiltInMap) {
  std::ifstream in(std::string(ROMBENCH_SOURCE_DIR) + "/man/rombench.7");
  std::stringstream page;
  page << in.rdbuf();
  std::string text = page.str();
  size_t from = text.find(".SS Map file");
  ASSERT_NE(from, std::string::npos);
  // The 4 is the length of ".EX\n": the slice starts at the first line of the example and stops
  // before ".EE", so it can be parsed as it stands.
  from = text.find(".EX\n", from) + 4;
  PinMap shown;
  std::string error;
  ASSERT_TRUE(parsePinMap(text.substr(from, text.find(".EE\n", from) - from), shown, error))
      << error;
  const PinMap& pi = platform::raspberryPiMap();
  // The line holding only "_" is the rule under the table's heading; 3 steps over "\n_\n" to the
  // first row, and ".TE" ends the table.
  from = text.find("\n_\n", text.find(".SS Raspberry Pi wiring")) + 3;
  std::istringstream table(text.substr(from, text.find(".TE", from) - from));
  // The Raspberry Pi's 40-pin header: the BCM line on each GPIO pin.
  const std::map<int, int> kHeader = {{3, 2},   {5, 3},   {7, 4},   {8, 14},  {10, 15}, {11, 17},
                                      {12, 18}, {13, 27}, {15, 22}, {16, 23}, {18, 24}, {19, 10},
                                      {21, 9},  {22, 25}, {23, 11}, {24, 8},  {26, 7},  {27, 0},
                                      {28, 1},  {29, 5},  {31, 6},  {32, 12}, {33, 13}, {35, 19},
                                      {36, 16}, {37, 26}, {38, 20}, {40, 21}};
  int rows = 0;
  for (std::string row; std::getline(table, row);) {
    int header, bcm, dbPin;
    char signal[16];
    // A row needs all four fields, such as header pin 11 with GPIO17, then the DB-25 pin and the
    // signal. Other rows are passed over in silence, which is why the rows are counted and
    // compared with kPortLines afterwards. The width 15 leaves room for the final zero in signal.
    if (std::sscanf(row.c_str(), "%d\tGPIO%d\t%d\t%15s", &header, &bcm, &dbPin, signal) != 4)
      continue;
    int i = portLineByName(signal);
    ASSERT_GE(i, 0) << row;
    EXPECT_EQ(unsigned(bcm), pi.lines[i].line) << row;
    // Catches a wiring row whose BCM number is right but whose header pin is not; at() throws for
    // a header pin that is no GPIO, which fails the test as well.
    EXPECT_EQ(kHeader.at(header), bcm) << row;
    EXPECT_EQ(dbPin, platform::kPrinterLines.lines[i].pin) << row;
    ++rows;
  }
  EXPECT_EQ(rows, platform::kPortLines);
  // Only the wiring is compared: the map parsed from the page has line numbers of its own, while
  // the built-in map comes from no file.
  for (int i = 0; i < platform::kPortLines; ++i) {
    EXPECT_EQ(shown.lines[i].line, pi.lines[i].line) << i;
    EXPECT_EQ(shown.lines[i].bias, pi.lines[i].bias) << i;
    EXPECT_EQ(shown.lines[i].inverted, pi.lines[i].inverted) << i;
  }
}

TEST(PinMap, FileFaultsNameThePathQuoted) {
  testsupport::ScratchDir dir("pin_map_");
  std::ofstream(dir.at("pi.map")) << "D0 17\nACK 5\nBUSY x\n";
  PinMap map;
  std::string error;
  EXPECT_FALSE(platform::loadPinMap(dir.at("pi.map"), map, error));
  EXPECT_EQ(error, dir.at("pi.map") + ":3: BUSY: the line number is not a number from 0 to 65535");
  EXPECT_FALSE(platform::loadPinMap(dir.at("missing.map"), map, error));
  EXPECT_EQ(error, dir.at("missing.map") + ": No such file or directory");
  EXPECT_FALSE(platform::loadPinMap(dir.path().string(), map, error));
  EXPECT_EQ(error, dir.path().string() + ": Is a directory");
  std::ofstream(dir.at("good.map")) << "D0 17\n";
  EXPECT_TRUE(platform::loadPinMap(dir.at("good.map"), map, error)) << error;
  EXPECT_EQ(map.lines[0].line, 17u);
  EXPECT_EQ(map.file, dir.at("good.map"));
  EXPECT_EQ(platform::mapPlace(map, 0), dir.at("good.map") + ":1: ");
  EXPECT_EQ(platform::mapPlace(platform::raspberryPiMap(), 0), "") << "a built-in map";
  // A map is read up to 64 KiB; a longer file is no map.
  std::string comments(65536 - 7, '#');
  // Exactly at the limit: 6 bytes of "D0 18\n", 65529 of comment and 1 line end make 65536. The
  // file below has one "#" more, 65537 bytes, and is refused.
  std::ofstream(dir.at("full.map")) << "D0 18\n" << comments << "\n";
  EXPECT_TRUE(platform::loadPinMap(dir.at("full.map"), map, error)) << error;
  EXPECT_EQ(map.lines[0].line, 18u);
  std::ofstream(dir.at("long.map")) << "D0 19\n" << comments << "#\n";
  EXPECT_FALSE(platform::loadPinMap(dir.at("long.map"), map, error));
  EXPECT_EQ(error, dir.at("long.map") + ": File too large");
  // A name with a control byte in it, in the error and in a line's place.
  std::string odd = dir.at("m\x1b]0;PWNED\a.map");
  // The name is shown in shell quoting: plain stretches stand in '...' and each control byte in
  // $'...', here as \033 and \a. The escape sequence thus never reaches the terminal raw.
  std::string shown = "'" + dir.at("m") + "'$'\\033'']0;PWNED'$'\\a''.map'";
  std::ofstream(odd) << "D0 17\nACK y\n";
  EXPECT_FALSE(platform::loadPinMap(odd, map, error));
  EXPECT_EQ(error, shown + ":2: ACK: the line number is not a number from 0 to 65535");
  std::ofstream(odd) << "D0 17\n";
  ASSERT_TRUE(platform::loadPinMap(odd, map, error)) << error;
  EXPECT_EQ(platform::mapPlace(map, 0), shown + ":1: ");
  // Only the file is named here, without a line number, since no line of it is at fault. D0 is
  // mapped and so not listed.
  EXPECT_EQ(platform::missingLines(map, boards::kEmulatorLinkLines),
            shown +
                ": the map gives no line for D1, D2, D3, D4, D5, D6, D7 and BUSY, which "
                "the emulator uses");
}

// What a file holds never reaches a message: a port name that takes a file
// that is no map (ftdi:/etc/passwd, gpio:CHIP:/etc/shadow) shows its name
// and line number only. A file that is not a regular file is not opened at
// all: a named pipe would block the read, a device be set going.
TEST(PinMap, NoMessageShowsTheFilesText) {
  testsupport::ScratchDir dir("pin_map_");
  const char* kSecret = "s3cr3t";
  // The word stands in turn where a different check meets it: inside and as the port name, as the
  // line number, as the first option and as a second option after a valid one.
  const std::string texts[] = {
      std::string("root:x:0:0:") + kSecret + ":/root:/bin/bash\n",
      std::string("D0 ") + kSecret + "\n",
      std::string("D0 17 ") + kSecret + "\n",
      std::string("ACK 5 pull-up ") + kSecret + "\n",
      std::string(kSecret) + "\n",
  };
  for (const std::string& text : texts) {
    std::ofstream(dir.at("passwd")) << text;
    PinMap map;
    std::string error;
    EXPECT_FALSE(platform::loadPinMap(dir.at("passwd"), map, error)) << text;
    EXPECT_EQ(error.find(kSecret), std::string::npos) << error;
    EXPECT_EQ(error.rfind(dir.at("passwd") + ":1: ", 0), 0u) << error;
  }
  ASSERT_EQ(::mkfifo(dir.at("fifo").c_str(), 0600), 0);
  for (const std::string& path : {dir.at("fifo"), std::string("/dev/null")}) {
    PinMap map;
    std::string error;
    EXPECT_FALSE(platform::loadPinMap(path, map, error));  // returns: the pipe is not opened
    EXPECT_EQ(error, path + ": not a regular file: a map is a text file");
  }
}

// A map must give every line the board uses; a line left out is named.
TEST(PinMap, LinesTheBoardUsesAndTheMapLeavesOut) {
  struct Case {
    const char* text;
    const platform::BoardLines& board;
    const char* missing;  // "" none
  } cases[] = {
      {"D0 17\nD1 18\nD2 27\nD3 22\nD4 23\nD5 24\nD6 25\nD7 4\nACK 5\nSTROBE 12\n",
       boards::kAdapterLines, ""},
      {"D0 17\nD1 18\nD2 27\nD3 22\nD4 23\nD5 24\nD6 25\nD7 4\nSTROBE 12\n", boards::kAdapterLines,
       "the map gives no line for ACK, which the adapter uses"},
      {"D0 17\nD1 18\nD2 27\nD3 22\nD4 23\nD5 24\nD6 25\nD7 4\nACK 5\nSTROBE 12\n",
       boards::kEmulatorLinkLines, "the map gives no line for BUSY, which the emulator uses"},
      {"", boards::kAdapterLines,
       "the map gives no line for D0, D1, D2, D3, D4, D5, D6, D7, ACK and STROBE, which the "
       "adapter uses"},
      {"D0 1\nD1 2\nD2 3\nD3 4\nD4 5\nD5 6\nD6 7\nD7 8\nBUSY 9\n", boards::kEmulatorLinkLines, ""},
  };
  for (const Case& c : cases) {
    PinMap map;
    std::string error;
    // Even the empty text is a valid map; it is missingLines that finds the ten lines the adapter
    // lacks.
    ASSERT_TRUE(parsePinMap(c.text, map, error)) << error;
    EXPECT_EQ(platform::missingLines(map, c.board), c.missing) << c.text;
  }
  EXPECT_EQ(platform::missingLines(platform::raspberryPiMap(), platform::kPrinterLines), "")
      << "the built-in map gives every line";
}

// The FT232H's map: the default one or a file's, checked against the chip's
// 16 lines and against the board; the faults of a file's line name it.
TEST(FtdiPinMap, TheMapFitsTheChipAndTheBoard) {
  testsupport::ScratchDir dir("ftdi_pins_");
  const std::string kData = "D0 8\nD1 9\nD2 10\nD3 11\nD4 12\nD5 13\nD6 14\nD7 15\n";
  struct Case {
    std::string text;  // nullopt-like: "-" for the default map
    const platform::BoardLines& board;
    std::string error;  // after "FILE"; "" opens
  } cases[] = {
      {"-", boards::kAdapterLines, ""},
      {"-", boards::kEmulatorLinkLines, ""},
      {kData + "STROBE 4\nACK 5\n", boards::kAdapterLines, ""},
      {kData + "ACK 5\n", boards::kAdapterLines,
       ": the map gives no line for STROBE, which the adapter uses"},
      {kData + "STROBE 4\nACK 16\n", boards::kAdapterLines,
       ":10: ACK on line 16: the chip has lines 0-15 (ADBUS0-7, ACBUS0-7)"},
      {kData + "STROBE 4\nACK 5\nBUSY 20\n", boards::kAdapterLines,
       ":11: BUSY on line 20: the chip has lines 0-15 (ADBUS0-7, ACBUS0-7)"},
      {kData + "STROBE 0\nACK 5\n", boards::kAdapterLines,
       ":9: STROBE on line 0: ADBUS0 is TCK, clocked for every wait"},
      {kData + "BUSY 6 pull-down\n", boards::kEmulatorLinkLines,
       ":9: BUSY: the chip's inputs have a fixed pull-up"},
      {"root:x:0:0:root:/root:/bin/bash\n", boards::kAdapterLines,
       ":1: no port line of that name (D0-D7, S3-S7, C0-C3, or a signal: ERROR, SELECT, "
       "PAPEROUT, ACK, BUSY, STROBE, AUTOFD, INIT, SELECTIN)"},
  };
  // The chip's limits hold for a mapped line even if the board has no use for it: BUSY on 20 is
  // refused for the adapter, which does not need BUSY. A line within 0-15 can still be refused, as
  // STROBE on 0 is.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string file;
    // For "-" the file name stays empty, which is how ftdiPinMap is asked for its default map.
    if (c.text != "-") {
      file = dir.at("ft.map");
      std::ofstream(file) << c.text;
    }
    PinMap map;
    std::string why;
    EXPECT_EQ(platform::ftdiPinMap(file, c.board, map, why), c.error.empty());
    EXPECT_EQ(why, c.error.empty() ? "" : file + c.error);
  }
  PinMap map;
  std::string why;
  // With no file there is no path in front of the message. Index 10 is called PAPEREND here, while
  // the parser's list of names has PAPEROUT.
  EXPECT_FALSE(platform::ftdiPinMap("", platform::kPrinterLines, map, why));
  EXPECT_EQ(why,
            "the map gives no line for ERROR, SELECT, PAPEREND, AUTOFD, INIT and SELECTIN, "
            "which the printer uses")
      << "the default map carries the adapter's and the link's lines only";
}

}  // namespace
