// The handler of the deadly signals: its actions run in one order whatever
// the order they were registered in, and a program that dies of a signal
// leaves its terminal as it found it and no scratch file.
#include "platform/signals/deadly_signals.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/files/safe_replace.h"
#include "platform/terminal/progress_line.h"
#include "platform/terminal/terminal.h"
#include "tests/scratch_dir.h"

namespace {

using platform::DeadlyAction;

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

std::string signalName(int sig) {
  return std::string("SIG") + sigabbrev_np(sig);
}

// Everything the pty's master gets until the child is gone.
std::string drain(int master) {
  std::string out;
  char buffer[4096];
  for (;;) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 5000) <= 0) break;
    ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) break;  // EIO once the child's side is closed
    out.append(buffer, size_t(n));
  }
  return out;
}

// Each action writes its letter to a pipe, so the order shows.
int orderPipe = -1;
void mark(char c) {
  ssize_t ignored = write(orderPipe, &c, 1);
  (void)ignored;
}
void eraseMark() {
  mark('E');
}
void terminalMark() {
  mark('T');
}
void scratchMark() {
  mark('S');
}

// Runs `body` in a child with no core dumps, then raises `sig` there: the
// marks its actions wrote, and how the child ended.
struct ChildEnd {
  std::string marks;
  int status = 0;
};
template <typename Body>
ChildEnd raiseInChild(int sig, Body body) {
  ChildEnd end;
  int fds[2];
  if (pipe(fds) != 0) return end;
  pid_t child = fork();
  if (child < 0) return end;
  if (child == 0) {
    rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    orderPipe = fds[1];
    body();
    raise(sig);
    _exit(0);
  }
  close(fds[1]);
  waitpid(child, &end.status, 0);
  char got[8] = {};
  ssize_t n = read(fds[0], got, sizeof got);
  close(fds[0]);
  end.marks.assign(got, n > 0 ? size_t(n) : 0);
  return end;
}

TEST(DeadlySignals, ActionsRunInTheirOrderWhateverTheOrderOfRegistration) {
  struct Registration {
    DeadlyAction which;
    platform::SignalAction action;
  };
  std::vector<Registration> order = {{DeadlyAction::EraseStatusLine, eraseMark},
                                     {DeadlyAction::RestoreTerminal, terminalMark},
                                     {DeadlyAction::RemoveScratchFiles, scratchMark}};
  std::sort(order.begin(), order.end(),
            [](const Registration& a, const Registration& b) { return a.which < b.which; });
  do {
    for (int sig : kSignals) {
      SCOPED_TRACE(signalName(sig) + ", registered first: " + std::to_string(int(order[0].which)) +
                   std::to_string(int(order[1].which)) + std::to_string(int(order[2].which)));
      ChildEnd end = raiseInChild(sig, [&] {
        for (const Registration& r : order) platform::setDeadlyAction(r.which, r.action);
      });
      EXPECT_EQ(end.marks, "ETS");
      int status = end.status;
      ASSERT_TRUE(WIFSIGNALED(status)) << status;
      EXPECT_EQ(WTERMSIG(status), sig);
    }
  } while (std::next_permutation(
      order.begin(), order.end(),
      [](const Registration& a, const Registration& b) { return a.which < b.which; }));
}

// A signal ignored when the program starts (nohup, a shell's background job)
// stays ignored: the program neither dies of it nor runs the actions.
TEST(DeadlySignals, ASignalIgnoredAtStartStaysIgnored) {
  for (int sig : kSignals) {
    SCOPED_TRACE(signalName(sig));
    ChildEnd end = raiseInChild(sig, [&] {
      signal(sig, SIG_IGN);
      platform::setDeadlyAction(DeadlyAction::EraseStatusLine, eraseMark);
    });
    EXPECT_EQ(end.marks, "") << "no action ran";
    int status = end.status;
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
}

// A real fault runs the actions and then goes on to the handler from before
// (here the default one, so the child dies of it), at once: a handler that
// returned to itself would take the fault for ever.
TEST(DeadlySignals, ARealFaultRunsTheActionsAndGoesOnToTheHandlerFromBefore) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    orderPipe = fds[1];
    platform::setDeadlyAction(DeadlyAction::EraseStatusLine, eraseMark);
    void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    *static_cast<volatile char*>(page) = 1;  // a page that may not be touched
    _exit(0);
  }
  close(fds[1]);
  int status = 0;
  pid_t gone = 0;
  for (int tries = 0; tries < 1000 && gone == 0; ++tries) {  // up to 10 s
    gone = waitpid(child, &status, WNOHANG);
    if (gone == 0) usleep(10000);
  }
  if (gone == 0) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
  }
  char got[8] = {};
  ssize_t n = read(fds[0], got, sizeof got);
  close(fds[0]);
  ASSERT_NE(gone, 0) << "still taking the fault after 10 s";
  EXPECT_EQ(std::string(got, n > 0 ? size_t(n) : 0), "E");
#if defined(__SANITIZE_ADDRESS__)
  EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the sanitizer's report";
#else
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGSEGV);
#endif
}

// A child on a pseudo-terminal shows a status line, takes the terminal over
// and has a replacement under way, in either order, and is then killed.
enum class Order { FilesFirst, TerminalFirst };

struct Killed {
  int status = 0;
  std::string output;
  termios before{};
  termios after{};
};

Killed killMidway(Order order, int sig, const testsupport::ScratchDir& dir) {
  Killed k;
  termios modes{};
  cfmakeraw(&modes);
  modes.c_iflag = ICRNL | IXON;
  modes.c_oflag = OPOST | ONLCR;
  modes.c_lflag = ISIG | ICANON | ECHO | ECHOE | ECHOK | IEXTEN;
  modes.c_cflag = CS8 | CREAD;
  modes.c_cc[VINTR] = 3;
  modes.c_cc[VMIN] = 1;
  cfsetspeed(&modes, B38400);
  winsize size{30, 100, 0, 0};
  int ready[2];
  if (pipe(ready) != 0) return k;
  int master = -1;
  pid_t child = forkpty(&master, nullptr, &modes, &size);
  if (child < 0) return k;
  if (child == 0) {
    close(ready[0]);
    rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    setenv("TERM", "xterm", 1);
    setenv("TEST_PROGRESS", "1", 1);
    platform::FileReplacement replacement;
    auto beginReplacing = [&] {
      std::string half(50000, 'x');
      if (replacement.begin(dir.at("f").c_str()) != 0 ||
          replacement.write(half.data(), half.size()) != 0)
        _exit(10);
    };
    auto takeTerminal = [] {
      platform::progressEnable("TEST_PROGRESS");
      if (!platform::progressEnabled()) _exit(11);
      platform::progressBegin({"octets", "temps", "reste"}, 100, 0);
      platform::progressUpdate(50, 1, 1, 0);
      static platform::TerminalDisplay display(stdout, STDIN_FILENO, nullptr);
      std::string error;
      if (!display.takeOver(error)) _exit(12);
      std::fflush(stdout);
    };
    if (order == Order::FilesFirst) {
      beginReplacing();
      takeTerminal();
    } else {
      takeTerminal();
      beginReplacing();
    }
    // The status line is shown again, over the screen.
    platform::progressUpdate(60, 1, 1, platform::kProgressRedrawNs);
    char c = 1;
    if (write(ready[1], &c, 1) != 1) _exit(13);
    for (;;) pause();
  }
  close(ready[1]);
  k.before = modes;
  char c;
  std::string output;
  // What the child writes is read while it waits, so it never blocks.
  for (;;) {
    pollfd p[2] = {{ready[0], POLLIN, 0}, {master, POLLIN, 0}};
    if (poll(p, 2, 10000) <= 0) break;
    if (p[1].revents & POLLIN) {
      char buffer[4096];
      ssize_t n = read(master, buffer, sizeof buffer);
      if (n > 0) output.append(buffer, size_t(n));
    }
    if (p[0].revents & (POLLIN | POLLHUP)) break;
  }
  bool isReady = read(ready[0], &c, 1) == 1;
  close(ready[0]);
  size_t before = output.size();
  if (isReady) kill(child, sig);
  output += drain(master);
  k.output = output.substr(before);
  tcgetattr(master, &k.after);
  close(master);
  waitpid(child, &k.status, 0);
  return k;
}

class KilledOnATerminal : public ::testing::TestWithParam<std::tuple<Order, int>> {};

TEST_P(KilledOnATerminal, GivesTheTerminalBackAndLeavesNoScratch) {
  auto [order, sig] = GetParam();
  testsupport::ScratchDir dir("deadly_signals_");
  std::ofstream(dir.at("f")) << "old";
  Killed k = killMidway(order, sig, dir);
  ASSERT_TRUE(WIFSIGNALED(k.status)) << "status " << k.status;
  EXPECT_EQ(WTERMSIG(k.status), sig);
  EXPECT_EQ(k.after.c_lflag, k.before.c_lflag) << "echo and line editing are back";
  EXPECT_EQ(k.after.c_iflag, k.before.c_iflag);
  EXPECT_EQ(k.after.c_oflag, k.before.c_oflag);
  EXPECT_EQ(k.after.c_cc[VMIN], k.before.c_cc[VMIN]);
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.path()))
    names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"f"}) << "the scratch file is removed";
  std::ifstream in(dir.at("f"));
  std::string old((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(old, "old");
  // The status line goes before the normal screen comes back.
  size_t erased = k.output.find("\x1b[K");
  size_t screenBack = k.output.find("\x1b[?1049l");
  EXPECT_NE(erased, std::string::npos) << testing::PrintToString(k.output);
  EXPECT_NE(screenBack, std::string::npos) << testing::PrintToString(k.output);
  EXPECT_LT(erased, screenBack) << testing::PrintToString(k.output);
}

INSTANTIATE_TEST_SUITE_P(Signals, KilledOnATerminal,
                         ::testing::Combine(::testing::Values(Order::FilesFirst,
                                                              Order::TerminalFirst),
                                            ::testing::ValuesIn(kSignals)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param) == Order::FilesFirst
                                                  ? "FilesFirst"
                                                  : "TerminalFirst") +
                                  "_" + signalName(std::get<1>(info.param));
                         });

}  // namespace
