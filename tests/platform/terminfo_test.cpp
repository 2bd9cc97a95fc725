/*
 * Checks two steps of getting terminal sequences ready to write: copying one while dropping its
 * `$<...>` delay marks, and looking capabilities up by name in a loaded entry. The copy is driven
 * by a table of cases; the lookup test loads the entry first, as both lookups rest on it.
 */
#include "platform/terminal/terminfo.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct PaddingCase {
  const char* name;
  const char* sequence;
  // Room handed to the copy, end mark included: with 4, "abcdef" comes out as "abc" and a NUL.
  size_t size;
  std::string expected;
};

void PrintTo(const PaddingCase& c, std::ostream* os) {
  *os << c.name;
}

class CopyWithoutPadding : public testing::TestWithParam<PaddingCase> {};

TEST_P(CopyWithoutPadding, DropsThePaddingMarks) {
  const PaddingCase& c = GetParam();
  char out[32];
  // Filled with 'x' so that the NUL expected at `out[n]` must come from the copy itself.
  std::memset(out, 'x', sizeof out);
  size_t n = platform::copyWithoutPadding(c.sequence, out, c.size);
  EXPECT_EQ(std::string(out, n), c.expected);
  EXPECT_EQ(out[n], '\0');
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, CopyWithoutPadding,
    testing::Values(PaddingCase{"Plain", "\033[H\033[2J", 32, "\033[H\033[2J"},
                    PaddingCase{"TrailingDelay", "\033[H\033[J$<50>", 32, "\033[H\033[J"},
                    PaddingCase{"DelayInside", "a$<5*/>b$<2>c", 32, "abc"},
                    PaddingCase{"DollarAlone", "cost $5", 32, "cost $5"},
                    PaddingCase{"UnclosedMarkStays", "a$<5", 32, "a$<5"},
                    PaddingCase{"CutToTheRoom", "abcdef", 4, "abc"}),
    [](const testing::TestParamInfo<PaddingCase>& info) { return std::string(info.param.name); });

// The entry is loaded once; its capabilities come out ready to write, and
// one it lacks comes out empty.
TEST(Terminfo, LoadedOnceAndCopiedWithoutPadding) {
  ::setenv("TERM", "xterm", 1);
  int fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(platform::loadTerminfo(fd));
  ::setenv("TERM", "no-such-terminal", 1);
  EXPECT_TRUE(platform::loadTerminfo(fd));  // the first answer stands
  ::close(fd);
  char out[32];
  EXPECT_EQ(std::string(out, platform::terminfoSequence("el", out, sizeof out)), "\033[K");
  // `out` still holds "\033[K" from the lookup before, so the empty string found next shows that a
  // failed lookup clears the buffer.
  EXPECT_EQ(platform::terminfoSequence("no-such-capability", out, sizeof out), 0u);
  EXPECT_EQ(out[0], '\0');
}

}  // namespace
