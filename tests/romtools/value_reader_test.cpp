/*
 * Checks how a text of decimal numbers is turned into 16-bit values, from strings and from files.
 * A value is read first and the end is tested after it, and both steps work on the same source, so
 * its position carries over from call to call. Bad tokens end in an error stop, which the table
 * test turns into an exit code it can compare. The file tests write values, close the file and
 * read it back through the same loop.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "romtools/common/value_text.h"
#include "stop_catcher.h"
#include "tests/scratch_dir.h"
#include "tests/test_names.h"

namespace {

using romtools::atEndOfValues;
using romtools::readValue;
using romtools::StringSource;

// Reads values the way the tools do: value, then one end test; at most `most`.
std::vector<int> readValues(romtools::TextSource& in, size_t most = 100000) {
  std::vector<int> values;
  bool end;
  // Reading comes before the end test, so a source with no token still gives one value, {0}. The
  // limit ends the loop if the end is never reported.
  do {
    values.push_back(readValue(in));
    end = atEndOfValues(in);
  } while (!end && values.size() < most);
  return values;
}

std::vector<int> readAll(const std::string& data) {
  StringSource in(data);
  return readValues(in, 100);
}

struct Case {
  const char* name;
  std::string data;
  // An empty list can stand for the error because a successful read gives at least one value.
  std::vector<int> values;  // empty: error 106
};

// What ctest and the test's failures show of a case.
void PrintTo(const Case& c, std::ostream* os) {
  *os << '"' << c.name << '"';
}

// Numbers keep their low 16 bits, taken as signed: 70000 - 65536 = 4464, 32768 becomes -32768, and
// 2147483647 (0x7FFFFFFF) leaves 0xFFFF, which is -1.
const Case cases[] = {
    {"written by the reader", " 0  255  12 ", {0, 255, 12}},
    {"empty", "", {0}},
    {"only blanks and line ends", "  \r\n\n\t ", {0}},
    {"begins with end mark", "\x1A 5 6", {0}},
    {"end mark in the middle", " 1  2 \x1A 3  4 ", {1, 2}},
    {"end mark right after a token", " 1 2\x1A 3", {1, 2}},
    {"lines and tabs", "1\r\n2\t3\n\n4", {1, 2, 3, 4}},
    {"DEL is no separator", "1\x7F", {}},
    {"controls below blank", "1\x01\x02 2", {1, 2}},
    {"signs and leading zeros", "+7 007 -1 -0", {7, 7, -1, 0}},
    {"256 is not cut by the reader", "256", {256}},
    {"low 16 bits", "70000 65535 -65536 32768", {4464, -1, 0, -32768}},
    {"largest 31-bit magnitude", "2147483647 -2147483647", {-1, 1}},
    {"magnitude of 31 bits exceeded", "2147483648", {}},
    {"decimal point", "1.5", {}},
    {"trailing letter", "12a", {}},
    {"hex form", "0x10", {}},
    {"lone sign", "- 5", {}},
    {"double sign", "--5", {}},
    {"byte above 0x7F in a token", "1\xE9", {}},
    {"bad token after good ones", " 1  2  x ", {}},
};

class ValueReader : public ::testing::TestWithParam<Case> {};

TEST_P(ValueReader, GivesTheValuesOrError106) {
  const Case& c = GetParam();
  // Must be in place before the read: its handler throws, which is what stopCodeOf catches.
  StopCatcher catcher;
  std::vector<int> got;
  // A stop leaves the lambda before the assignment, so values read ahead of a bad token are
  // dropped.
  int code = stopCodeOf([&] { got = readAll(c.data); });
  if (c.values.empty()) {
    EXPECT_EQ(code, 106) << c.name;
  } else {
    EXPECT_EQ(code, -1) << c.name;
    EXPECT_EQ(got, c.values) << c.name;
  }
}

// "end mark in the middle" shows as Table/ValueReader.GivesTheValuesOrError106/EndMarkInTheMiddle.
std::string caseName(const ::testing::TestParamInfo<Case>& info) {
  return testsupport::testName(info.param.name);
}

// GoogleTest needs names that are unique and free of blanks, so two case names must not differ
// only in punctuation.
INSTANTIATE_TEST_SUITE_P(Table, ValueReader, ::testing::ValuesIn(cases), caseName);

TEST(ValueReaderEdge, AtEndDoesNotConsumeTheNextToken) {
  StringSource in("  42 43");
  EXPECT_FALSE(atEndOfValues(in));
  EXPECT_EQ(readValue(in), 42);
  EXPECT_FALSE(atEndOfValues(in));
  EXPECT_EQ(readValue(in), 43);
  EXPECT_TRUE(atEndOfValues(in));
  EXPECT_EQ(readValue(in), 0);  // no token: 0, no error
}

// Each value is written as a blank, its decimal digits and a blank.
TEST(RomImageFile, WrittenFileHoldsBlankDigitsBlankPerValueAndReadsBack) {
  namespace fs = std::filesystem;
  testsupport::ScratchDir dir("romtools_vt_");
  std::string path = dir.at("img.rom");
  {
    romtools::RomFileOut out;
    ASSERT_EQ(out.create(path), 0);
    for (int v : {0, 255, 12}) ASSERT_EQ(romtools::writeValue(out, v), 0);
    ASSERT_EQ(out.close(), 0);
  }
  std::ifstream f(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(f)), {});
  // Two blanks part neighbouring values: one closes the first, one opens the next.
  EXPECT_EQ(bytes, " 0  255  12 ");

  romtools::RomFileIn in;
  ASSERT_EQ(in.open(path), 0);
  // The blank after 12 must count as the end, or a fourth value, 0, would follow.
  EXPECT_EQ(readValues(in), (std::vector<int>{0, 255, 12}));
  EXPECT_EQ(in.close(), 0);
}

TEST(RomImageFile, LongFileCrossesReadBuffers) {
  namespace fs = std::filesystem;
  testsupport::ScratchDir dir("romtools_long_");
  fs::path path = dir.at("long.rom");
  {
    std::ofstream f(path, std::ios::binary);
    for (int i = 0; i < 5000; ++i) f << romtools::valueText(i % 256);
  }
  romtools::RomFileIn in;
  ASSERT_EQ(in.open(path.string()), 0);
  std::vector<int> values = readValues(in);
  // The reading limit is far above 5000, so a missed end would show here as a wrong count.
  ASSERT_EQ(values.size(), 5000u);
  // Values repeat from 0 to 255, so one lost or doubled along the way shifts those after it and
  // fails here.
  for (int i = 0; i < 5000; ++i) ASSERT_EQ(values[i], i % 256) << i;
}

}  // namespace
