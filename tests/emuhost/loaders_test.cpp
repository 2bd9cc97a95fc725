// The loaders' edge cases, one table row each.
#include "emuhost/core/loaders.h"

#include <map>
#include <vector>

#include "tests/emuhost/smk_test.h"
#include "tests/test_names.h"

namespace {

// Each row of the table is written to a file, opened and run through the loader, and the image
// bytes, counters and exit code are compared with the row. The same rows run twice: once where a
// format error leaves the program, once inside a recoverable step where it must come back. A
// second table lays very long or sparse files of the plain formats, and the last tests call the
// byte store and the fill directly. The setup has to be chosen before the load, since it gives the
// file type, the offset and the image size the loader works with.
struct LoaderCase {
  const char* what;
  uint8_t fileType;  // 0 Intel, 1 Motorola, 2 Hex, 3 Binary
  uint32_t offset;
  std::string content;
  std::map<uint32_t, uint8_t> bytes;  // image bytes that must hold these values
  // Bytes that reached the image, and the highest address among them; highest is 0 when nothing
  // was stored. Both are compared only when the loader returns.
  uint32_t stored, highest;
  bool outOfRange;
  int exitCode;  // -1: the loader returns
};

// GoogleTest finds this by argument type and prints the row's name instead of its raw bytes when a
// case fails.
void PrintTo(const LoaderCase& c, std::ostream* os) {
  *os << '"' << c.what << '"';
}

// Must stay above the table: the rows join it to their text while the file's statics are
// initialised, in order of definition.
const std::string kEnd = ":00000001FF\r\n";

// A record's address less the offset is the place in the image, in 24 bits: 0x0FF0 - 0x1000 gives
// 0xFFFFF0, which is out of range. The checksum brings the sum of the record's bytes to 0 modulo
// 256: 04+00+00+00+01+02+03+04 = 0x0E, so F2 passes and F3 fails. A segment of 0x1000 counts
// sixteenfold, so address 1 lands at 0x10001. The plain formats have no addresses and start at the
// offset itself.
const LoaderCase kCases[] = {
    {"data then end record",
     0,
     0,
     ":0400000001020304F2\r\n" + kEnd + ":garbage",
     {{0, 1}, {1, 2}, {2, 3}, {3, 4}},
     4,
     3,
     false,
     -1},
    {"offset drops the first two",
     0,
     2,
     ":0400000001020304F2\r\n" + kEnd,
     {{0, 3}, {1, 4}},
     2,
     1,
     true,
     -1},
    {"below the offset wraps out of range",
     0,
     0x1000,
     ":01"
     "0FF000"
     "AA"
     "56\r\n",
     {},
     0,
     0,
     true,
     -1},
    {"at the offset lands at 0", 0, 0x1000, ":01100000AA45\r\n", {{0, 0xAA}}, 1, 0, false, -1},
    {"segment record",
     0,
     0,
     ":020000021000EC\r\n:0100010077"
     "87\r\n",
     {{0x10001, 0x77}},
     1,
     0x10001,
     false,
     -1},
    {"linear address record",
     0,
     0,
     ":020000040001F9\r\n:0100020055A8\r\n",
     {{0x10002, 0x55}},
     1,
     0x10002,
     false,
     -1},
    {"the later base counts",
     0,
     0,
     ":020000040003F7\r\n:020000021000EC\r\n:0100000011EE\r\n",
     {{0x10000, 0x11}},
     1,
     0x10000,
     false,
     -1},
    {"segment record without two bytes", 0, 0, ":0100000210ED\r\n", {}, 0, 0, false, 2},
    {"linear record without two bytes", 0, 0, ":0100000400FB\r\n", {}, 0, 0, false, 2},
    {"lower-case digits", 0, 0, ":02000000abcd86\r\n", {{0, 0xAB}, {1, 0xCD}}, 2, 1, false, -1},
    {"line break inside a record", 0, 0, ":0400000001\r\n020304F2\r\n", {}, 0, 0, false, 2},
    {"bad checksum", 0, 0, ":0400000001020304F3\r\n", {}, 0, 0, false, 2},
    {"end of file inside a record", 0, 0, ":04000000010203", {}, 0, 0, false, 2},
    {"no end record",
     0,
     0,
     "junk :0100000099"
     "66",
     {{0, 0x99}},
     1,
     0,
     false,
     -1},
    {"type 03 and 05 are checked and skipped",
     0,
     0,
     ":0400000300001000E9\r\n:04000005000010"
     "00E7\r\n",
     {},
     0,
     0,
     false,
     -1},
    {"S1 and S9",
     1,
     0,
     "S00600004844521B\r\nS107000001020304EE\r\nS9030000FC\r\nS1070000AAAAAAAA",
     {{0, 1}, {3, 4}},
     4,
     3,
     false,
     -1},
    {"S3 drops the top address byte",
     1,
     0x340000,
     "s3091234567801020304D8\r\n",
     {{0x5678, 1}, {0x567B, 4}},
     4,
     0x567B,
     false,
     -1},
    {"S2 with offset", 1, 0x100000, "S2061000000102E6\r\n", {{0, 1}, {1, 2}}, 2, 1, false, -1},
    {"S0 with a wrong checksum", 1, 0, "S00600004844521C\r\n", {}, 0, 0, false, 2},
    {"S5 count record is skipped",
     1,
     0,
     "S5030001FB\r\nS1050000AA55FB\r\n",
     {{0, 0xAA}},
     2,
     1,
     false,
     -1},
    {"S1 too short for its address", 1, 0, "S101FE\r\n", {}, 0, 0, false, 2},
    {"count of 0", 1, 0, "S100\r\n", {}, 0, 0, false, 2},
    {"type that is not a hex digit", 1, 0, "SX0300", {}, 0, 0, false, 2},
    {"S8 ends the load", 1, 0, "S804000000FB\r\nS1050000AA55FB\r\n", {}, 0, 0, false, -1},
    {"hex text with separators",
     2,
     0,
     "01 02\r\n0A0B",
     {{0, 1}, {1, 2}, {2, 0x0A}, {3, 0x0B}},
     4,
     3,
     false,
     -1},
    {"a separator inside a pair drops its first digit", 2, 0, "1 23", {{0, 0x23}}, 1, 0, false, -1},
    {"a lone digit at the end is dropped", 2, 5, "ab c", {{5, 0xAB}}, 1, 5, false, -1},
    {"binary from the offset",
     3,
     0x1FFC,
     std::string(10, '\x07'),
     {{0x1FFC, 7}, {0x1FFF, 7}},
     4,
     0x1FFF,
     true,
     -1},
};

class Loaders : public smktest::CoreTest {};

class LoaderEdge : public smktest::CoreTest, public testing::WithParamInterface<LoaderCase> {};

TEST_P(LoaderEdge, LoadsOrStops) {
  const LoaderCase& c = GetParam();
  // A 27010 pair for the record formats (addresses above 64 KB); a 2764 otherwise.
  bool big = c.fileType < 2;
  // The pair holds 0x40000 bytes, so 0x10001 fits. The 2764 holds 0x2000: ten binary bytes from
  // 0x1FFC store four and put the other six out of range.
  useSetup(big ? 0 : 4, big ? 1 : 0, c.fileType, c.offset);
  writeFile("in", c.content);
  ASSERT_TRUE(smk::openFile("in"));
  int code = exitCodeOf([] { smk::loadInputFile(); });
  EXPECT_EQ(code, c.exitCode);
  EXPECT_FALSE(smk::fileSlot.fileOpen);  // closed on every way out
  // After an exit the image may be half loaded, so only the message is compared.
  if (code == -1) {
    EXPECT_EQ(smk::image.storedCount, c.stored);
    EXPECT_EQ(smk::image.highestAddress, c.highest);
    EXPECT_EQ(smk::image.outOfRange, c.outOfRange);
    for (auto [a, v] : c.bytes) EXPECT_EQ(smk::image.bytes[a], v) << "at " << a;
  } else {
    // The rows that fail are all Intel or Motorola, so two texts are enough.
    const char* text = c.fileType == 0 ? "\r\nERROR!!!  \aIncorrect Intel Hex format\r\n\r\n"
                                       : "\r\nERROR!!!  \aIncorrect Motorola S format\r\n\r\n";
    EXPECT_EQ(console(), text);
  }
}

// In a recoverable step (a round of SMK --watch) a format error is its one
// line; the loader stops with the file closed, the step has failed, and the
// run goes on.
TEST_P(LoaderEdge, FormatErrorInARecoverableStep) {
  const LoaderCase& c = GetParam();
  if (c.exitCode == -1) return;  // loads: nothing to stop
  // The failing rows are all record formats, so the 27010 pair serves each of them.
  useSetup(0, 1, c.fileType, c.offset);
  writeFile("in", c.content);
  ASSERT_TRUE(smk::openFile("in"));
  // Must come before the load; outside a step the same error ends in exit code 2.
  smk::beginRecoverableStep();
  // Here -1 means the loader came back; the failure shows only in the result of ending the step.
  EXPECT_EQ(exitCodeOf([] { smk::loadInputFile(); }), -1);
  EXPECT_FALSE(smk::endRecoverableStep());
  EXPECT_FALSE(smk::fileSlot.fileOpen);
  // Unlike the text printed before an exit, no blank line follows.
  EXPECT_EQ(console(), c.fileType == 0 ? "\r\nERROR!!!  \aIncorrect Intel Hex format\r\n"
                                       : "\r\nERROR!!!  \aIncorrect Motorola S format\r\n");
}

// GoogleTest refuses two cases of the same name, so `what` must differ from row to row.
INSTANTIATE_TEST_SUITE_P(Cases, LoaderEdge, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<LoaderCase>& info) {
                           return testsupport::testName(info.param.what);
                         });

// Plain formats lay the file once from the offset: nothing past the image
// comes round again at 16 MiB, whatever the length of the file. The files
// are sparse where they are long, so holes are read as they are on disk.
struct LongFile {
  const char* what;
  uint8_t fileType;
  uint32_t offset;
  // 0 keeps the size the pieces gave; any other value sets the file to that length, and what is
  // added reads as zero bytes.
  uint64_t length;
  std::vector<std::pair<uint64_t, std::string>> pieces;  // written at these file offsets
  std::map<uint32_t, uint8_t> bytes;
  uint32_t stored, highest;
  bool outOfRange;
};

const uint64_t kGiB = uint64_t(1) << 30;
// The size of the 24-bit address space: a running address that wrapped would be back at its start
// after this many bytes.
const uint64_t k16MiB = uint64_t(1) << 24;

// `pair` must be two characters for the reserve to fit; the 16 Mi pairs of one row make a string
// of 32 MiB.
std::string hexPairs(size_t n, const char* pair) {
  std::string s;
  s.reserve(2 * n);
  for (size_t i = 0; i < n; ++i) s += pair;
  return s;
}

// Zero bytes are data in a binary file but separators in hex text: the binary gigabyte stores 0x22
// and then zeros up to 0x1FFF, while in the hex one CD, nearly a gigabyte on, lands at address 1.
// With offset 0xFFFFFE the bytes 1 and 2 fall out of range at 0xFFFFFE and 0xFFFFFF, and 3 comes
// round to address 0.
const LongFile kLongFiles[] = {
    {"binary: 16 MiB on does not land at 0",
     3,
     0,
     k16MiB + 4,
     {{0, std::string(0x2000, '\x11')}, {k16MiB, "\x77\x77\x77\x77"}},
     {{0, 0x11}, {3, 0x11}, {0x1FFF, 0x11}},
     0x2000,
     0x1FFF,
     true},
    {"binary: a sparse gigabyte",
     3,
     0x1000,
     kGiB,
     {{0, "\x22"}},
     {{0x1000, 0x22}, {0x1001, 0}},
     0x1000,
     0x1FFF,
     true},
    {"binary: an offset below 0 comes round once",
     3,
     0xFFFFFE,
     k16MiB,
     {{0, "\x01\x02\x03\x04"}},
     {{0, 3}, {1, 4}, {0x1FFF, 0}},
     0x2000,
     0x1FFF,
     true},
    {"hex text: 16 Mi pairs on does not land at 0",
     2,
     0,
     0,
     {{0, hexPairs(size_t(k16MiB), "11") + "77777777"}},
     {{0, 0x11}, {3, 0x11}, {0x1FFF, 0x11}},
     0x2000,
     0x1FFF,
     true},
    {"hex text: a sparse gigabyte with data at its end",
     2,
     0,
     kGiB,
     {{0, "AB"}, {kGiB - 6, "CD\r\n"}},
     {{0, 0xAB}, {1, 0xCD}, {2, 0xFF}},
     2,
     1,
     false},
    {"hex text: a hole inside a pair drops its first digit",
     2,
     0,
     0,
     {{0, "A"}, {3 * 4096, "BC12"}},
     {{0, 0xBC}, {1, 0x12}},
     2,
     1,
     false},
    {"hex text: a hole to the end", 2, 0, kGiB, {{0, "0102"}}, {{0, 1}, {1, 2}}, 2, 1, false},
};

TEST_F(Loaders, LongFilesAreLaidOnce) {
  for (const LongFile& c : kLongFiles) {
    SCOPED_TRACE(c.what);
    // Each row gets a fresh fixture by hand, inside the set-up and tear-down GoogleTest makes
    // around the whole test.
    SetUp();
    useSetup(4, 0, c.fileType, c.offset);  // a 2764: 8 KB
    {
      // The inner block closes the stream, so its data is on file before the resize and the load.
      std::ofstream f("in", std::ios::binary);
      for (const auto& [at, data] : c.pieces) {
        // Seeking past the end and writing there leaves a gap that reads as zeros.
        f.seekp(std::streamoff(at));
        f << data;
      }
    }
    // Skipped for 0, which would empty the file.
    if (c.length) std::filesystem::resize_file("in", c.length);
    ASSERT_TRUE(smk::openFile("in"));
    EXPECT_EQ(exitCodeOf([] { smk::loadInputFile(); }), -1);
    EXPECT_FALSE(smk::fileSlot.fileOpen);
    EXPECT_EQ(smk::image.storedCount, c.stored);
    EXPECT_EQ(smk::image.highestAddress, c.highest);
    EXPECT_EQ(smk::image.outOfRange, c.outOfRange);
    for (auto [a, v] : c.bytes) EXPECT_EQ(smk::image.bytes[a], v) << "at " << a;
    TearDown();
  }
}

// The store returns the next address whether or not the byte fitted, so a loader can go on
// counting past the end. The range flag is checked before and after the first address outside the
// 0x2000 bytes.
TEST_F(Loaders, StoreImageByteAtTheEdge) {
  useSetup(4, 0, 3, 0);
  EXPECT_EQ(smk::storeImageByte(0x1FFF, 1), 0x2000u);
  EXPECT_FALSE(smk::image.outOfRange);
  EXPECT_EQ(smk::storeImageByte(0x2000, 2), 0x2001u);
  EXPECT_TRUE(smk::image.outOfRange);
  EXPECT_EQ(smk::storeImageByte(0xFFFFFF, 2), 0u);  // 24-bit wrap
  smk::storeImageByte(0x1FFF, 3);
  EXPECT_EQ(smk::image.storedCount, 2u);  // the same address twice counts twice
  // The writes to 0x2000 and 0xFFFFFF were dropped and leave the highest address alone.
  EXPECT_EQ(smk::image.highestAddress, 0x1FFFu);
}

TEST_F(Loaders, GeometryAndFill) {
  useSetup(0, 1, 0, 0);
  EXPECT_EQ(smk::image.imageSize, 0x40000u);
  useSetup(4, 0, 0, 0);
  EXPECT_EQ(smk::image.imageSize, 0x2000u);
  // Background 1 fills with 0x00; the long-file rows find 0xFF in untouched bytes.
  smk::setup.current.background = 1;
  smk::fillImage();
  // The fill covers the whole buffer, well past the 0x2000 bytes of the image in use.
  for (uint32_t a = 0; a < smk::kImageBufferSize; ++a) ASSERT_EQ(smk::image.bytes[a], 0);
}

}  // namespace
