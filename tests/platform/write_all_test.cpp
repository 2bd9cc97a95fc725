/*
 * Checks how a buffer is written out in full when single writes are interrupted, short or refused.
 * Scripted writes feed the loop one result at a time and compare its return value, the bytes taken
 * and the number of writes made. A last test runs the real descriptor version against a file size
 * limit. The result is 0 on success, an errno, or `kShortWrite` when bytes are left over without
 * an error to name.
 */
#include "platform/files/write_all.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// One scripted write(2): how many bytes it takes, or -1 with `err`.
struct Step {
  // May exceed what is asked for; the scripted write then takes no more than it was offered.
  ssize_t result;
  int err;
};

struct Case {
  const char* name;
  std::vector<Step> steps;
  platform::ShortWrite mode;
  int expected;
  std::string written;  // of the 6 bytes "abcdef"
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

class WriteAll : public testing::TestWithParam<Case> {};

TEST_P(WriteAll, ReportsWhatTheWritesDid) {
  const Case& c = GetParam();
  size_t next = 0;
  std::string got;
  auto write = [&](const uint8_t* p, size_t n) -> ssize_t {
    if (next == c.steps.size()) ADD_FAILURE() << "a write too many";
    // Past the end of the script the write fails with EIO, so a loop that asks too often ends
    // instead of reading beyond `steps`.
    Step s = next < c.steps.size() ? c.steps[next++] : Step{-1, EIO};
    if (s.result < 0) {
      errno = s.err;
      return -1;
    }
    size_t took = std::min(size_t(s.result), n);
    got.append(reinterpret_cast<const char*>(p), took);
    return ssize_t(took);
  };
  EXPECT_EQ(platform::writeAllWith(write, "abcdef", 6, c.mode), c.expected);
  EXPECT_EQ(got, c.written);
  // Catches the opposite mistake, giving up while the script still has writes to offer.
  EXPECT_EQ(next, c.steps.size()) << "writes left unmade";
}

using platform::ShortWrite;
// An interrupted write is repeated in both modes and doesn't count as short. `Retry` goes on after
// short writes while bytes are taken; 0 bytes taken ends it, which rules out an endless loop.
// `IsFull` allows one more write after a short one: 2 then 4 completes the six bytes, 2 then 1
// gives `kShortWrite`.
INSTANTIATE_TEST_SUITE_P(
    Steps, WriteAll,
    testing::Values(
        Case{"AllAtOnce", {{6, 0}}, ShortWrite::Retry, 0, "abcdef"},
        Case{"InterruptedThenAll", {{-1, EINTR}, {6, 0}}, ShortWrite::IsFull, 0, "abcdef"},
        Case{"PiecesAreRetried", {{2, 0}, {-1, EINTR}, {4, 0}}, ShortWrite::Retry, 0, "abcdef"},
        Case{"ShortWriteOfAFileAsksOnceMoreForTheReason",
             {{2, 0}, {-1, EFBIG}},
             ShortWrite::IsFull,
             EFBIG,
             "ab"},
        Case{"ShortWriteOfAFileTwiceIsFull",
             {{2, 0}, {1, 0}},
             ShortWrite::IsFull,
             platform::kShortWrite,
             "abc"},
        Case{"ShortWriteOfAFileThenTheRest", {{2, 0}, {4, 0}}, ShortWrite::IsFull, 0, "abcdef"},
        Case{"NothingTakenIsShort",
             {{3, 0}, {0, 0}},
             ShortWrite::Retry,
             platform::kShortWrite,
             "abc"},
        Case{"ErrorGivesItsErrno", {{1, 0}, {-1, ENOSPC}}, ShortWrite::Retry, ENOSPC, "a"}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// A real file at its size limit: the write that reaches the limit is short,
// and the next one, with SIGXFSZ ignored, says why.
TEST(WriteAllFile, StopsAtTheFileSizeLimitWithEFBIG) {
  std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("write_all_test." + std::to_string(::getpid()));
  std::filesystem::create_directory(dir);
  std::string path = (dir / "out").string();
  // The limit and the ignored signal apply to a whole process, so a child takes them on and the
  // test process keeps its own.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = {4, 4};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The first write takes 4 of the 6 bytes; the second, for the remaining 2, fails with EFBIG.
    int r = platform::writeAll(fd, "abcdef", 6, platform::ShortWrite::IsFull);
    ::_exit(r == EFBIG ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  // The bytes written before the limit stay in the file.
  EXPECT_EQ(std::filesystem::file_size(path), 4u);
  std::filesystem::remove_all(dir);
}

}  // namespace
