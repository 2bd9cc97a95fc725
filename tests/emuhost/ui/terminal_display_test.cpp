// The terminal back end on a pseudo-terminal: keys waiting in the terminal and
// a resize that comes while no key is awaited.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/terminal/console_picture.h"
#include "platform/terminal/terminal.h"

namespace {

// Runs the terminal display on the slave side of a pseudo-terminal while the test plays the
// terminal on the master side: it writes bytes as keystrokes, reads back what was drawn and
// changes the window size. SetUp ends with the display owning the terminal, so a test can show
// cells and read keys at once. Waiting with poll after typing keeps a test from asking for a key
// before the bytes have arrived.
class PtyTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    // O_NOCTTY keeps the pseudo-terminal from becoming the controlling terminal of the test
    // process.
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master_, 0);
    // The slave can be opened only after grantpt and unlockpt.
    ASSERT_EQ(grantpt(master_), 0);
    ASSERT_EQ(unlockpt(master_), 0);
    slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave_, 0);
    // output() reads until nothing is left; on a blocking master its last read would hang.
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    setSize(100, 30);
    // Taken before takeOver, so it holds the settings that giveBack has to restore.
    ASSERT_EQ(tcgetattr(slave_, &first_), 0);
    // The stream gets its own descriptor, because fclose closes it and slave_ is closed
    // separately.
    out_ = fdopen(dup(slave_), "w");
    display_ = new platform::TerminalDisplay(out_, slave_, "xterm");
    std::string error;
    ASSERT_TRUE(display_->takeOver(error)) << error;
  }
  void TearDown() override {
    // The display goes first, while its stream and descriptor are still open.
    delete display_;
    // Null when SetUp stopped at an earlier assertion; fclose must not be given a null stream.
    if (out_) std::fclose(out_);
    close(slave_);
    close(master_);
  }
  void setSize(int columns, int rows) {
    struct winsize ws = {};
    ws.ws_col = static_cast<unsigned short>(columns);
    ws.ws_row = static_cast<unsigned short>(rows);
    ASSERT_EQ(ioctl(master_, TIOCSWINSZ, &ws), 0);
  }
  // What the terminal has been sent since the last call.
  std::string output() {
    std::string s;
    char buf[4096];
    for (;;) {
      ssize_t n = read(master_, buf, sizeof buf);
      if (n <= 0) break;
      s.append(buf, size_t(n));
    }
    return s;
  }

  // Types `bytes` and waits until the terminal has them.
  void type(const std::string& bytes) {
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    struct pollfd p = {slave_, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 2000), 1);
  }
  void resize(int columns, int rows) {
    setSize(columns, rows);
    // The kernel signals a new size only to the foreground process group of that terminal, which
    // the test is not in, so the signal is raised by hand.
    raise(SIGWINCH);
  }

  struct termios first_ = {};
  int master_ = -1, slave_ = -1;
  FILE* out_ = nullptr;
  platform::TerminalDisplay* display_ = nullptr;
  uint16_t cells_[platform::kScreenCells] = {};
};

TEST_F(PtyTerminal, PollingSeesAKeyWaitingInTheTerminal) {
  EXPECT_EQ(display_->readKey(0), -1) << "nothing typed";
  ASSERT_EQ(write(master_, "a", 1), 1);
  struct pollfd p = {slave_, POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 2000), 1);
  EXPECT_EQ(display_->readKey(0), 'a');
  EXPECT_EQ(display_->readKey(0), -1);
}

TEST_F(PtyTerminal, ResizeDuringProgressIsShownAtTheNextShow) {
  display_->show(cells_);
  // Throws away the first picture, so the search below sees only what the next show sends.
  output();
  setSize(60, 20);
  raise(SIGWINCH);
  cells_[0] = 0x0741;
  display_->show(cells_);
  EXPECT_NE(output().find("Please enlarge the terminal"), std::string::npos);
  setSize(100, 30);
  raise(SIGWINCH);
  display_->show(cells_);
  EXPECT_NE(output().find('A'), std::string::npos) << "the grid is back";
}

TEST_F(PtyTerminal, WhileTooSmallOnlyEscIsAKey) {
  display_->show(cells_);
  resize(60, 20);
  // A letter, the right arrow, Enter, two more letters and Alt-x. The last starts with an ESC byte
  // but is not the Esc key.
  type("a\x1b[C\rUR\x1bx");
  EXPECT_EQ(display_->readKey(200), -1) << "no key acts unseen";
  EXPECT_NE(output().find("Please enlarge the terminal"), std::string::npos);
  type("\x1b");
  EXPECT_EQ(display_->readKey(2000), 0x1B);
  resize(100, 30);
  type("u");
  EXPECT_EQ(display_->readKey(2000), 'u') << "keys act again on the whole screen";
}

// Ctrl-\ and Ctrl-S / Ctrl-Q reach the view as keys (no SIGQUIT, no frozen
// output); Ctrl-C still interrupts; the terminal is given back as it was.
TEST_F(PtyTerminal, QuitAndFlowControlKeysAreKeysWhileTheViewOwnsTheTerminal) {
  struct termios owned;
  ASSERT_EQ(tcgetattr(slave_, &owned), 0);
  // Only the quit character is switched off; ISIG stays set, which is what lets Ctrl-C interrupt.
  EXPECT_EQ(owned.c_cc[VQUIT], _POSIX_VDISABLE);
  // With IXON set the terminal driver would keep 0x13 and 0x11 to stop and start output, and they
  // would never arrive as input.
  EXPECT_EQ(owned.c_iflag & IXON, 0u);
  EXPECT_NE(owned.c_lflag & ISIG, 0u);
  EXPECT_EQ(owned.c_cc[VINTR], first_.c_cc[VINTR]);
  type("\x1c\x13\x11");
  EXPECT_EQ(display_->readKey(2000), 0x1C);
  EXPECT_EQ(display_->readKey(2000), 0x13);
  EXPECT_EQ(display_->readKey(2000), 0x11);
  // The second round fails if a later take-over remembers settings the display had changed itself.
  for (int round = 0; round < 2; ++round) {  // also after a second take-over
    display_->giveBack();
    struct termios back;
    ASSERT_EQ(tcgetattr(slave_, &back), 0);
    EXPECT_EQ(back.c_cc[VQUIT], first_.c_cc[VQUIT]);
    EXPECT_EQ(back.c_iflag, first_.c_iflag);
    EXPECT_EQ(back.c_lflag, first_.c_lflag);
    std::string error;
    ASSERT_TRUE(display_->takeOver(error)) << error;
    ASSERT_EQ(tcgetattr(slave_, &owned), 0);
    EXPECT_EQ(owned.c_cc[VQUIT], _POSIX_VDISABLE);
    EXPECT_EQ(owned.c_iflag & IXON, 0u);
  }
}

// The command-line lines come back after the view: from the terminal's
// alternate screen where it has one, painted again by the display where not.
TEST_F(PtyTerminal, TheCommandLineLinesComeBackAfterTheView) {
  const std::string printed = "banner\r\n\r\nGetting editor file...\r\n";
  struct TermCase {
    const char* term;
    bool painted;
  } const cases[] = {{"linux", true}, {"vt100", true}, {"xterm", false}, {"screen", false}};
  for (const TermCase& c : cases) {
    // In the first round the fixture's display still owns the terminal; in later rounds it was
    // given back already at the end of the round before.
    display_->giveBack();
    delete display_;
    display_ = new platform::TerminalDisplay(out_, slave_, c.term);
    // The console picture is shared by the whole process, so lines of an earlier case have to go
    // before this one adds its own.
    platform::consolePicture().clear();
    platform::consolePicture().add(reinterpret_cast<const uint8_t*>(printed.data()),
                                   printed.size());
    std::string error;
    ASSERT_TRUE(display_->takeOver(error)) << error;
    cells_[0] = 0x0741;
    display_->show(cells_);
    // Drops the view's own output, leaving only what giveBack sends for the checks.
    output();
    display_->giveBack();
    std::string back = output();
    // The terminal driver puts a CR before each LF, so a printed CR LF arrives as CR CR LF.
    const std::string shown = "banner\r\r\n\r\r\nGetting editor file...\r\r\n";  // LF as CR LF
    size_t at = back.find(shown);
    if (!c.painted) {
      EXPECT_EQ(at, std::string::npos) << c.term;
      continue;
    }
    ASSERT_NE(at, std::string::npos) << c.term << " " << ::testing::PrintToString(back);
    EXPECT_EQ(at + shown.size(), back.size()) << c.term << ": the lines come last";
    // Looks backwards from the lines for cursor home followed by erase, so they are painted on an
    // empty screen.
    EXPECT_NE(back.rfind("\x1b[H\x1b[J", at), std::string::npos) << c.term << ": after a clear";
  }
  platform::consolePicture().clear();
}

}  // namespace
