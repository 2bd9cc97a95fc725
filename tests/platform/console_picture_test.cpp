// The command-line lines kept for a terminal without an alternate screen.
#include "platform/terminal/console_picture.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

namespace {

// What paint() writes, read back through a pipe.
std::string painted(const platform::ConsolePicture& picture, int rows) {
  // Everything is painted before the first read, so the output has to fit into the pipe's buffer
  // or paint would block.
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  picture.paint(fds[1], rows);
  // Without closing the writing end, the read loop would never see the end of the data.
  close(fds[1]);
  std::string s;
  char buf[4096];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) s.append(buf, size_t(n));
  close(fds[0]);
  return s;
}

std::string lines(int from, int to) {
  std::string s;
  for (int i = from; i < to; ++i) s += "line " + std::to_string(i) + "\r\n";
  return s;
}

struct PictureCase {
  const char* name;
  std::string printed;
  int rows;
  std::string expected;
};

TEST(ConsolePicture, PaintsTheLastLinesAsPrinted) {
  // 20000 characters are more than the store holds, so the short line before it and its own
  // beginning must be gone.
  const std::string longLine(20000, 'x');
  const PictureCase cases[] = {
      {"nothing printed", "", 25, ""},
      {"fewer lines than rows", "banner\r\n\r\nGetting setup file...\r\n", 25,
       "banner\r\n\r\nGetting setup file...\r\n"},
      {"more lines than rows: the last rows, the cursor row empty", lines(0, 30), 5, lines(26, 30)},
      {"a line without its end: the cursor stays after it", lines(0, 3) + "Saving", 2,
       "line 2\r\nSaving"},
      {"progress over itself with CR, tabs and backspace kept", "10%\r20%\tx\by", 25,
       "10%\r20%\tx\by"},
      {"bells left out", "\aone\a\r\n\a", 25, "one\r\n"},
      {"a run longer than the store: its newest part", "a\r\n" + longLine, 25,
       longLine.substr(longLine.size() - platform::ConsolePicture::kCapacity)},
      {"rows below one count as one", lines(0, 3), 0, ""},
  };
  for (const PictureCase& c : cases) {
    platform::ConsolePicture picture;
    // Added in two parts, as the console hands them on in blocks.
    const auto* bytes = reinterpret_cast<const uint8_t*>(c.printed.data());
    // The cut may fall inside a line, and for the empty text both parts have length zero.
    size_t half = c.printed.size() / 2;
    picture.add(bytes, half);
    picture.add(bytes + half, c.printed.size() - half);
    EXPECT_EQ(painted(picture, c.rows), c.expected) << c.name;
  }
}

TEST(ConsolePicture, ClearForgetsWhatWasPrinted) {
  platform::ConsolePicture picture;
  picture.add(reinterpret_cast<const uint8_t*>("old\r\n"), 5);
  // Text added afterwards starts on an empty picture, with no line end left over from before.
  picture.clear();
  picture.add(reinterpret_cast<const uint8_t*>("new"), 3);
  EXPECT_EQ(painted(picture, 25), "new");
}

}  // namespace
