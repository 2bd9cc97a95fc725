// A replaced file reaches the disk before it is renamed over the old one, and
// a disk that cannot sync it fails the replacement. fsync is interposed in
// this program: the test sees which files were synced and can make it fail.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/files/safe_replace.h"
#include "tests/scratch_dir.h"

namespace {

struct FsyncLog {
  std::vector<ino_t> files;  // regular files synced, in turn
  int failWith = 0;          // errno of a failing sync of a regular file; 0 none
} fsyncLog;

}  // namespace

extern "C" int fsync(int fd) {
  using Fsync = int (*)(int);
  static Fsync real = reinterpret_cast<Fsync>(dlsym(RTLD_NEXT, "fsync"));
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    if (fsyncLog.failWith != 0) {
      errno = fsyncLog.failWith;
      return -1;
    }
    fsyncLog.files.push_back(st.st_ino);
  }
  return real(fd);
}

namespace {

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class Fsync : public ::testing::Test {
 protected:
  void SetUp() override {
    fsyncLog = {};
    std::ofstream(file) << "old\n";
  }
  void TearDown() override { fsyncLog = {}; }
  int replace() { return platform::replaceFile(file.c_str(), "new\n", 4); }

  testsupport::ScratchDir dir{"fsync_"};
  std::string file = dir.at("image.rom");
};

TEST_F(Fsync, TheNewFileIsSyncedBeforeItTakesTheName) {
  ASSERT_EQ(replace(), 0);
  struct stat st;
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(fsyncLog.files, std::vector<ino_t>{st.st_ino});
  EXPECT_EQ(readFile(file), "new\n");
}

TEST_F(Fsync, AFailedSyncFailsTheReplacementAndKeepsTheOldFile) {
  fsyncLog.failWith = EIO;
  EXPECT_EQ(replace(), EIO);
  EXPECT_EQ(readFile(file), "old\n");
  std::vector<std::string> names;
  for (auto& e : std::filesystem::directory_iterator(dir.path()))
    names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"image.rom"}) << "no scratch file is left";
}

}  // namespace
