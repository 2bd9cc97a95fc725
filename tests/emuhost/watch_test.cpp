// When the watch takes a still file for a whole save: an Intel Hex or
// Motorola S file once its end record is all there, any other at once.
#include "emuhost/core/watch.h"

#include <sys/stat.h>
#include <unistd.h>

#include "tests/emuhost/smk_test.h"

namespace {

class Watch : public smktest::CoreTest {};

TEST_F(Watch, ASaveIsWholeOnceItsEndRecordIsThere) {
  struct Case {
    uint8_t fileType;
    const char* text;
    bool whole;
  } cases[] = {
      {smk::kFileIntelHex, ":0400000001020304F2\n:00000001FF\n", true},
      {smk::kFileIntelHex, ":0400000001020304F2\n:00000001FF", true},  // the file's last bytes
      {smk::kFileIntelHex, ":0400000001020304F2\n:00000001", false},
      {smk::kFileIntelHex, ":0400000001020304F2\n", false},
      {smk::kFileMotorolaS, "S107000001020304EE\nS9030000FC\n", true},
      {smk::kFileMotorolaS, "S107000001020304EE\nS804000000FB", true},
      {smk::kFileMotorolaS, "S107000001020304EE\nS70500000000FA\n", true},
      {smk::kFileMotorolaS, "S107000001020304EE\nS90300", false},
      {smk::kFileMotorolaS, "S107000001020304EE\nS5030001FB\n", false},
      {smk::kFileHexText, "01 02 03", true},
      {smk::kFileBinary, "", true},
  };
  for (const Case& c : cases) {
    smk::setup.current.fileType = c.fileType;
    writeFile("fw", c.text);
    EXPECT_EQ(smk::saveComplete("fw"), c.whole) << int(c.fileType) << " " << c.text;
  }
  // A named pipe cannot be read back: it does not hold the wait.
  smk::setup.current.fileType = smk::kFileIntelHex;
  ASSERT_EQ(mkfifo("pipe", 0600), 0);
  alarm(10);  // a wait that hangs ends the test
  EXPECT_TRUE(smk::saveComplete("pipe"));
  alarm(0);
}

}  // namespace
