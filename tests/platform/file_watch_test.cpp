// The watch of a file directly in the root folder, whose folder is "/": run
// in a child chrooted into a scratch folder, so nothing outside it is made.
#include "platform/files/file_watch.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "tests/scratch_dir.h"

namespace {

constexpr int kNoChroot = 77;

bool writeText(const char* path, const char* text) {
  int fd = ::open(path, O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ::write(fd, text, std::strlen(text)) == ssize_t(std::strlen(text));
  return ::close(fd) == 0 && ok;
}

// A root of its own: chroot as root, or as root of a user namespace.
bool enterRoot(const char* dir) {
  if (::geteuid() != 0) {
    char map[64];
    std::snprintf(map, sizeof map, "0 %d 1", int(::geteuid()));
    if (::unshare(CLONE_NEWUSER) != 0 || !writeText("/proc/self/setgroups", "deny") ||
        !writeText("/proc/self/uid_map", map))
      return false;
  }
  // Elsewhere than the root: "." is not "/".
  return ::chroot(dir) == 0 && ::chdir("/sub") == 0;
}

TEST(FileWatch, AFileInTheRootFolder) {
  testsupport::ScratchDir dir("file_watch_");
  ASSERT_EQ(::mkdir(dir.at("sub").c_str(), 0755), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::alarm(10);  // a save never seen ends the child
    if (!enterRoot(dir.path().c_str())) ::_exit(kNoChroot);
    platform::FileWatch watch;
    if (watch.open("/fw.bin") != 0) ::_exit(1);
    int fd = ::open("/fw.bin", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0 || ::write(fd, "x", 1) != 1 || ::close(fd) != 0) ::_exit(2);
    bool saved = watch.waitForSave(10, nullptr, 0, -1) == platform::FileWatch::Wake::Saved;
    ::_exit(saved && std::strcmp(watch.target(), "/fw.bin") == 0 ? 0 : 3);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  if (WIFEXITED(status) && WEXITSTATUS(status) == kNoChroot)
    GTEST_SKIP() << "no chroot here (neither root nor a user namespace)";
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
