// The console over an injected input and output: typed-line rules and the
// number and name questions.
#include "romtools/common/console.h"

#include <gtest/gtest.h>

#include <cstring>

#include "stop_catcher.h"

namespace {

struct FakeConsole {
  std::string input;
  size_t pos = 0;
  std::string output;
  FakeConsole(std::string in) : input(std::move(in)) {
    romtools::openConsoleOn(
        [this](char* buf, size_t n) -> ssize_t {
          size_t k = std::min(n, input.size() - pos);
          std::memcpy(buf, input.data() + pos, k);
          pos += k;
          return ssize_t(k);
        },
        [this](const char* buf, size_t n) -> ssize_t {
          output.append(buf, n);
          return ssize_t(n);
        });
  }
};

TEST(Console, NumberQuestionSkipsEmptyLinesAndDropsTheRestOfTheLine) {
  FakeConsole c("\n   \n32 16\n7\n");
  EXPECT_EQ(romtools::readNumber(), 32);
  EXPECT_EQ(romtools::readNumber(), 7);  // the 16 went with its line
}

TEST(Console, NamesAreCutAndKeptAsTyped) {
  FakeConsole c("abcdefghijklmnopqrst\noui\n\n  a b \n");
  EXPECT_EQ(romtools::readName(12), "abcdefghijkl");
  EXPECT_EQ(romtools::readName(1), "o");
  EXPECT_EQ(romtools::readName(12), "");
  EXPECT_EQ(romtools::readName(255), "  a b ");
}

TEST(Console, TypedLinesKeep126CharactersAndNeverTheEndMark) {
  FakeConsole c(std::string(200, 'x') +
                "\na\x1A"
                "b\r\n");
  EXPECT_EQ(romtools::readName(255), std::string(126, 'x'));
  EXPECT_EQ(romtools::readName(255), "ab");                // and a CR LF line end is a line end
  EXPECT_EQ(romtools::typedLine("a\tb\x7F", true), "ab");  // terminal: no control keys
  EXPECT_EQ(romtools::typedLine("a\tb", false), "a\tb");   // pipe: as it stands
  EXPECT_EQ(romtools::typedLine(std::string("a\0b\0", 4), false), "ab");  // but for NUL
  EXPECT_EQ(romtools::typedLine("a\rb\r\r", false), "a\rb\r");  // only the last CR ends it
}

TEST(Console, EndOfInputAtAQuestionIsError100) {
  StopCatcher catcher;
  {
    FakeConsole c("\n  \n");
    EXPECT_EQ(stopCodeOf([] { romtools::readNumber(); }), 100);
  }
  {
    FakeConsole c("");
    EXPECT_EQ(stopCodeOf([] { romtools::waitEnter(); }), 100);
  }
  {
    FakeConsole c("last");  // a last line without its line end still counts
    EXPECT_EQ(romtools::readName(12), "last");
  }
}

TEST(Console, BadNumberIs106AndEndMarkTypedIsNoAnswer) {
  StopCatcher catcher;
  FakeConsole c("\x1A\n12x\n");
  EXPECT_EQ(stopCodeOf([] { romtools::readNumber(); }), 106);
}

TEST(Console, TextsNumbersAndTheLocaleEAcute) {
  FakeConsole c("");
  romtools::writeText("a");
  romtools::writeNumber(-32768);
  romtools::writeNumber(40000);
  romtools::writeLine(" la m\xC3\xA9moire ");
  romtools::writeLine();
  romtools::clearScreen();  // not a terminal: nothing
  EXPECT_EQ(c.output, "a-3276840000 la m\xC3\xA9moire \n\n");
  // Not `= "\x82"`: GCC 12 at -O2 for arm64 warns -Wrestrict there, falsely.
  romtools::console().eAcute.assign(1, '\x82');
  romtools::writeLine("\xC3\xA9");
  EXPECT_EQ(c.output.substr(c.output.size() - 2), "\x82\n");

  EXPECT_EQ(romtools::eAcuteFor("UTF-8"), "\xC3\xA9");
  EXPECT_EQ(romtools::eAcuteFor("ISO-8859-1"), "\xE9");
  EXPECT_EQ(romtools::eAcuteFor("ISO-8859-15"), "\xE9");
  EXPECT_EQ(romtools::eAcuteFor("CP437"), "\x82");
  EXPECT_EQ(romtools::eAcuteFor("IBM437"), "\x82");
  EXPECT_EQ(romtools::eAcuteFor("ANSI_X3.4-1968"), "\xC3\xA9");
}

TEST(Console, BreakNotedActsAtTheNextConsoleOperation) {
  StopCatcher catcher;
  FakeConsole c("5\n");
  romtools::noteBreak();
  EXPECT_EQ(stopCodeOf([] { romtools::writeLine("X"); }), 255);
  EXPECT_EQ(c.output, "^C\n");  // the text itself never came
  // A step broken off by the Ctrl-C fails; its error message is where the
  // break is acted on.
  EXPECT_EQ(stopCodeOf([] { romtools::stopWithError(162); }), 255);
  EXPECT_EQ(c.output, "^C\n^C\n");
  romtools::openConsoleOn(nullptr, nullptr);  // clears the noted break
}

}  // namespace
