// The command-tail scanner: setup digits and the command word.
#include <vector>

#include "emuhost/core/run_state.h"
#include "emuhost/core/setup.h"
#include "emuhost/core/startup.h"
#include "tests/emuhost/smk_test.h"

namespace {

struct TailCase {
  std::vector<const char*> args;
  int digit;         // -1: none
  const char* word;  // nullptr: none
  const char* typed;
};

const TailCase kTails[] = {
    {{}, -1, nullptr, nullptr},
    {{"3", "7"}, 7, nullptr, nullptr},  // a later digit replaces an earlier one
    {{"12"}, -1, "12", "12"},           // two digits make a word
    {{"in.bin", "3"}, 3, "IN.BIN", "in.bin"},
    {{"in.bin", "0"}, 0, "IN.BIN", "in.bin"},  // the lowest and the highest setup
    {{"in.bin", "9"}, 9, "IN.BIN", "in.bin"},
    {{"first", "Second"}, -1, "SECOND", "Second"},  // of several words the last counts
    {{"/h"}, -1, "/H", "/h"},
    {{"3x"}, -1, "3X", "3x"},
    {{"x\t3"}, -1, "X", "x"},                // a TAB ends the command line
    {{"5\t", "name"}, 5, nullptr, nullptr},  // a digit before a TAB is still a digit
    {{"", "edit"}, -1, "EDIT", "edit"},
    // Each argument is one word, even with spaces in it.
    {{"my file.hex"}, -1, "MY FILE.HEX", "my file.hex"},
    {{"my file.hex", "3"}, 3, "MY FILE.HEX", "my file.hex"},
    {{" 3"}, -1, " 3", " 3"},
    {{"3 "}, -1, "3 ", "3 "},
    {{"edit me"}, -1, "EDIT ME", "edit me"},
    {{"a b\tc", "d"}, -1, "A B", "a b"},  // a TAB still ends the command line
};

TEST(CommandTail, DigitsAndWords) {
  for (const TailCase& c : kTails) {
    std::vector<char*> argv{const_cast<char*>("SMK")};
    std::string shown;
    for (const char* a : c.args) {
      argv.push_back(const_cast<char*>(a));
      shown += std::string("[") + a + "]";
    }
    SCOPED_TRACE(shown);
    smk::run = smk::RunState{};
    smk::setup.haveDigit = false;
    smk::setCommandTail(int(argv.size()), argv.data());
    smk::scanCommandTail();
    EXPECT_EQ(smk::setup.haveDigit, c.digit >= 0);
    if (c.digit >= 0) {
      EXPECT_EQ(smk::setup.setupDigit, c.digit);
    }
    EXPECT_EQ(smk::run.haveCommandWord, c.word != nullptr);
    if (c.word) {
      EXPECT_EQ(smk::run.commandWord, c.word);
      EXPECT_EQ(smk::run.commandWordTyped, c.typed);
    }
  }
}

}  // namespace
