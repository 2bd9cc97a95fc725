// Fewer holds of a timed link where the system permits, and nothing changed
// or said where it refuses.
#include "platform/port/steady_timing.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace {

// AddressSanitizer takes mlockall over: it locks nothing and says it did.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kLockIsReal = false;
#else
constexpr bool kLockIsReal = true;
#endif

// "VmLck:" of /proc/self/status, in kB.
long lockedKb() {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind("VmLck:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

TEST(SteadyTiming, RealTimeAndLockedWhilePermittedThenAsBefore) {
  int policy = sched_getscheduler(0);
  {
    platform::SteadyTiming steady(true);
    if (!steady.realTime()) GTEST_SKIP() << "no real-time priority for this user";
    EXPECT_EQ(sched_getscheduler(0) & ~SCHED_RESET_ON_FORK, SCHED_FIFO);
    if (steady.memoryLocked() && kLockIsReal) {
      EXPECT_GT(lockedKb(), 0);
    }
  }
  EXPECT_EQ(sched_getscheduler(0), policy);
  EXPECT_EQ(lockedKb(), 0);
}

TEST(SteadyTiming, NotWantedAsksNothing) {
  platform::SteadyTiming steady(false);
  EXPECT_FALSE(steady.realTime());
  EXPECT_FALSE(steady.memoryLocked());
  EXPECT_EQ(sched_getscheduler(0) & ~SCHED_RESET_ON_FORK, SCHED_OTHER);
}

// A user without the privileges: both refused, without a word and with the
// scheduler as it was.
TEST(SteadyTiming, RefusedIsLeftOffInSilence) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to become a user without privileges";
  int pipeFd[2];
  ASSERT_EQ(pipe(pipeFd), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    dup2(pipeFd[1], 2);
    dup2(pipeFd[1], 1);
    rlimit none{0, 0};
    setrlimit(RLIMIT_RTPRIO, &none);
    setrlimit(RLIMIT_MEMLOCK, &none);
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
    platform::SteadyTiming steady(true);
    bool asBefore = (sched_getscheduler(0) & ~SCHED_RESET_ON_FORK) == SCHED_OTHER;
    bool locked = steady.memoryLocked() && kLockIsReal;
    _exit(steady.realTime() || locked || !asBefore ? 1 : 0);
  }
  close(pipeFd[1]);
  char said[64];
  ssize_t n = read(pipeFd[0], said, sizeof said);
  close(pipeFd[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(n, 0) << "nothing said";
}

}  // namespace
