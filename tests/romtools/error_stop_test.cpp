/*
 * Checks the text of a runtime error, the mapping from errno values to runtime error numbers, and
 * the numbers that opening and creating ROM files return on failure. The first two tests call
 * plain functions. The fixture test provokes real file system errors inside its own scratch
 * directory.
 */
#include "romtools/common/error_stop.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <regex>

#include "romtools/common/value_text.h"
#include "tests/scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using romtools::errorNumberFor;

TEST(ErrorStop, MessageHasThreeDigitsAndALocation) {
  std::regex form("Runtime error (\\d{3}) at [0-9A-F]{4}:[0-9A-F]{4}\\.\n");
  std::smatch m;
  std::string t = romtools::runtimeErrorText(2, romtools::CodeLocation::here());
  ASSERT_TRUE(std::regex_match(t, m, form)) << t;
  EXPECT_EQ(m[1], "002");
  t = romtools::runtimeErrorText(106, romtools::CodeLocation::here());
  ASSERT_TRUE(std::regex_match(t, m, form)) << t;
  EXPECT_EQ(m[1], "106");
}

TEST(ErrorStop, LinuxErrorsMapToTheBenchNumbers) {
  struct {
    int err;
    int number;
  } table[] = {{ENOTDIR, 3}, {EMFILE, 4}, {ENFILE, 4},  {EACCES, 5},   {EPERM, 5},
               {EISDIR, 5},  {EROFS, 5},  {ETXTBSY, 5}, {ENOSPC, 101}, {EDQUOT, 101},
               {EFBIG, 101}, {EIO, 162},  {EBADF, 6},   {EINVAL, 162}};
  for (auto& row : table) EXPECT_EQ(errorNumberFor(row.err), row.number) << row.err;
}

class FileFaults : public ::testing::Test {
 protected:
  std::string at(const std::string& name) { return scratch.at(name); }
  testsupport::ScratchDir scratch{"romtools_err_"};
  // Refers into scratch, so it must stay declared after it: members are initialised in declaration
  // order.
  const fs::path& dir = scratch.path();
};

TEST_F(FileFaults, OpeningAndCreatingGiveTheDosNumbers) {
  romtools::RomFileIn in;
  EXPECT_EQ(in.open(at("missing.rom")), 2);
  romtools::RomFileIn in2;
  // The system reports ENOENT here as for the missing file above, so errno alone cannot tell 3
  // from 2.
  EXPECT_EQ(in2.open(at("nodir/missing.rom")), 3);
  romtools::RomFileOut out;
  EXPECT_EQ(out.create(at("nodir/new.rom")), 3);
  // The temporary stream creates an empty regular file and closes it at once.
  std::ofstream(at("plain"));
  romtools::RomFileOut out2;
  EXPECT_EQ(out2.create(at("plain/new.rom")), 3);  // ENOTDIR
  fs::create_directories(dir / "d.rom");
  romtools::RomFileOut out3;
  EXPECT_EQ(out3.create(at("d.rom")), 5);  // EISDIR
  romtools::RomFileIn in3;
  EXPECT_EQ(in3.open("missing-here.rom"), 2);  // a plain name: the current directory
}

}  // namespace
