// The safe replacement of a file, on real files in a scratch directory: links,
// devices and pipes, owner and mode, failures and deadly signals.
#include "platform/files/safe_replace.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "platform/signals/deadly_signals.h"
#include "tests/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

// Replaces real files through platform::replaceFile, or step by step through FileReplacement, and
// then looks at what is left on disk. Most tests compare the full list of names in a private
// directory, so a forgotten scratch file fails them as surely as wrong contents. Cases that need a
// resource limit, another user or a deadly signal run in a forked child, which reports through its
// wait status. The stepwise order is begin, write, an optional flush, then commit; without commit
// the old file stays.
const std::string kNew = "new contents\n";

class Replace : public ::testing::Test {
 protected:
  // Each test starts with an empty "sub", which is why "sub" appears in every expected list of
  // names.
  void SetUp() override { fs::create_directory(dir / "sub"); }

  std::string at(const std::string& name) const { return (dir / name).string(); }
  void writeFile(const std::string& name, const std::string& text) const {
    std::ofstream(at(name), std::ios::binary) << text;
  }
  std::string readFile(const std::string& name) const {
    std::ifstream in(at(name), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Every name under the directory, relative to it.
  std::set<std::string> names() const {
    // The walk does not follow directory links, so a link such as "here" to "." is listed once and
    // cannot cause endless recursion.
    std::set<std::string> all;
    for (auto& e : fs::recursive_directory_iterator(dir))
      all.insert(e.path().lexically_relative(dir).string());
    return all;
  }
  // Gives 0 on success, otherwise an errno value or platform::kNotReplaceable.
  int replace(const std::string& name, const std::string& text = kNew) const {
    return platform::replaceFile(at(name).c_str(), text.data(), text.size());
  }

  testsupport::ScratchDir scratch{"safe_replace_"};
  // Refers to the path held by scratch, so scratch must stay declared before it.
  const fs::path& dir = scratch.path();
};

// Runs `body` in a child process and returns its wait status.
int inChild(const std::function<int()>& body) {
  // The child leaves by _exit, so it runs no destructors or exit handlers; otherwise its copy of
  // the fixture could clean up the directory the parent still uses. Only the low 8 bits of the
  // body's result reach the parent, enough for the errno values compared here.
  pid_t child = fork();
  if (child == 0) _exit(body());
  int status = -1;
  waitpid(child, &status, 0);
  return status;
}

struct LinkCase {
  const char* name;
  std::function<void(const fs::path&)> prepare;
  const char* written;  // the file that must hold the new contents
  // The complete set of names expected afterwards, relative to the scratch directory, links and
  // "sub" included.
  std::set<std::string> after;
};

class Links : public Replace, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(Links, TheFileLinkedToIsReplacedAndTheLinksStay) {
  const LinkCase& c = GetParam();
  c.prepare(dir);
  // The links are noted before the replacement, because renaming a new file over a link would turn
  // that name into a regular file. The check at the end catches this.
  std::set<std::string> links;
  for (const auto& n : names())
    if (fs::is_symlink(dir / n)) links.insert(n);
  ASSERT_EQ(replace("f"), 0);
  EXPECT_EQ(readFile(c.written), kNew);
  EXPECT_EQ(names(), c.after);  // no scratch file stays
  for (const auto& n : links) EXPECT_TRUE(fs::is_symlink(dir / n)) << n;
}

INSTANTIATE_TEST_SUITE_P(
    Targets, Links,
    ::testing::Values(LinkCase{"NewFile", [](const fs::path&) {}, "f", {"f", "sub"}},
                      LinkCase{"OldFile",
                               [](const fs::path& d) { std::ofstream(d / "f") << "old"; },
                               "f",
                               {"f", "sub"}},
                      LinkCase{"LinkToFile",
                               [](const fs::path& d) {
                                 std::ofstream(d / "sub/g") << "old";
                                 fs::create_symlink("sub/g", d / "f");
                               },
                               "sub/g",
                               {"f", "sub", "sub/g"}},
                      LinkCase{"DanglingLink",
                               [](const fs::path& d) { fs::create_symlink("sub/g", d / "f"); },
                               "sub/g",
                               {"f", "sub", "sub/g"}},
                      LinkCase{"ChainOfRelativeLinks",
                               [](const fs::path& d) {
                                 // Following f leads to sub/l, whose text "g" counts from the
                                 // directory holding that link. The new contents must therefore
                                 // land in sub/g, not in a g beside f.
                                 fs::create_symlink("sub/l", d / "f");
                                 fs::create_symlink("g", d / "sub/l");  // relative to sub
                               },
                               "sub/g",
                               {"f", "sub", "sub/l", "sub/g"}},
                      LinkCase{"AbsoluteLink",
                               [](const fs::path& d) { fs::create_symlink(d / "sub/g", d / "f"); },
                               "sub/g",
                               {"f", "sub", "sub/g"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A link to itself never reaches a file, and a directory cannot be replaced by one. Both must fail
// before anything is created, as the unchanged names show.
TEST_F(Replace, LinkLoopAndDirectoryAreRefused) {
  fs::create_symlink("f", dir / "f");
  EXPECT_EQ(replace("f"), ELOOP);
  EXPECT_EQ(replace("sub"), EISDIR);
  EXPECT_EQ(names(), (std::set<std::string>{"f", "sub"}));
}

struct OwnerCase {
  const char* name;
  mode_t mode;
  // The value -1 is also what chown takes as "leave unchanged", so such rows run without root.
  uid_t uid;  // -1: the test's own
  gid_t gid;
};

class Owner : public Replace, public ::testing::WithParamInterface<OwnerCase> {};

TEST_P(Owner, OwnerGroupAndModeAreKept) {
  const OwnerCase& c = GetParam();
  if (c.uid != uid_t(-1) && geteuid() != 0) GTEST_SKIP() << "giving a file away needs root";
  writeFile("f", "old");
  ASSERT_EQ(chown(at("f").c_str(), c.uid, c.gid), 0);
  // The mode is set after the owner because chown may clear the set-group-ID bit, which the 02660
  // row needs.
  ASSERT_EQ(chmod(at("f").c_str(), c.mode), 0);
  struct stat before;
  ASSERT_EQ(stat(at("f").c_str(), &before), 0);
  ASSERT_EQ(replace("f"), 0);
  struct stat after;
  ASSERT_EQ(stat(at("f").c_str(), &after), 0);
  EXPECT_NE(after.st_ino, before.st_ino);  // replaced, not rewritten
  // The mask drops the file type and keeps the permission, set-ID and sticky bits, so a lost
  // set-group-ID bit is noticed.
  EXPECT_EQ(after.st_mode & 07777, c.mode);
  EXPECT_EQ(after.st_uid, before.st_uid);
  EXPECT_EQ(after.st_gid, before.st_gid);
  EXPECT_EQ(readFile("f"), kNew);
}

INSTANTIATE_TEST_SUITE_P(Files, Owner,
                         ::testing::Values(OwnerCase{"Private", 0600, uid_t(-1), gid_t(-1)},
                                           OwnerCase{"GroupRead", 0640, uid_t(-1), gid_t(-1)},
                                           OwnerCase{"OtherUser", 0644, 4321, 4322},
                                           OwnerCase{"OtherUserSetGid", 02660, 4321, 4322}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Replace, PipeIsWrittenInPlace) {
  ASSERT_EQ(mkfifo(at("sub/pipe").c_str(), 0600), 0);
  fs::create_symlink("sub/pipe", dir / "f");
  std::string got;
  // Opening a pipe normally waits for the other end, so the reader needs its own thread. It reads
  // until the writer closes, and got may be looked at only after the join.
  std::thread reader([&] { got = readFile("sub/pipe"); });
  EXPECT_EQ(replace("f"), 0);
  reader.join();
  EXPECT_EQ(got, kNew);
  EXPECT_TRUE(fs::is_fifo(dir / "sub/pipe"));
  EXPECT_EQ(names(), (std::set<std::string>{"f", "sub", "sub/pipe"}));
}

TEST_F(Replace, DevicesAreWrittenInPlaceOrRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "mknod of a private device node needs root";
  // Character device 1,3 is the null device on Linux: it accepts the write and must still be a
  // device node afterwards. The block device beside it must be refused.
  ASSERT_EQ(mknod(at("null").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
  ASSERT_EQ(mknod(at("disk").c_str(), S_IFBLK | 0600, makedev(7, 0)), 0);
  fs::create_symlink("../null", dir / "sub/link");
  EXPECT_EQ(replace("null"), 0);
  EXPECT_EQ(replace("sub/link"), 0);
  EXPECT_TRUE(fs::is_character_file(dir / "null"));
  EXPECT_EQ(replace("disk"), platform::kNotReplaceable);
  EXPECT_TRUE(fs::is_block_file(dir / "disk"));
  EXPECT_EQ(names(), (std::set<std::string>{"disk", "null", "sub", "sub/link"}));
  EXPECT_STREQ(platform::replaceErrorText(platform::kNotReplaceable),
               "a block device or a socket is not replaced");
}

TEST_F(Replace, SocketIsRefused) {
  int s = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::string path = at("sock");
  // A socket address holds only a short path. The strict comparison leaves room for the
  // terminating zero, which the copy below includes.
  ASSERT_LT(path.size(), sizeof addr.sun_path);
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  // Binding creates the socket's name in the directory, which gives replace something to refuse.
  ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  EXPECT_EQ(replace("sock"), platform::kNotReplaceable);
  EXPECT_TRUE(fs::is_socket(dir / "sock"));
  close(s);
}

TEST_F(Replace, FailuresKeepTheOldFileAndLeaveNoScratch) {
  writeFile("f", "old");
  // A file size limit stops the write half-way: the short write is followed
  // by one that says why.
  int status = inChild([&] {
    // Exceeding the limit raises SIGXFSZ, which kills the process by default. Ignored, it lets
    // write fail with EFBIG instead. With 4000 bytes against a limit of 1000, the first write can
    // store only 1000 and the next one fails. The limit stays confined to the child.
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{1000, 1000};
    setrlimit(RLIMIT_FSIZE, &limit);
    return replace("f", std::string(4000, 'x'));
  });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), EFBIG);
  // A user who may not write the file.
  ASSERT_EQ(chmod(at("f").c_str(), 0444), 0);
  ASSERT_EQ(chmod(dir.c_str(), 0777), 0);  // only the file says no
  status = inChild([&] {
    // Root passes permission checks, so the child first becomes an unprivileged user. The result
    // 100 keeps a failed change of user apart from the expected EACCES.
    if (geteuid() == 0 && setresuid(65534, 65534, 65534) != 0) return 100;
    return replace("f");
  });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), EACCES);
  EXPECT_EQ(replace("missing/f"), ENOENT);
  EXPECT_EQ(readFile("f"), "old");
  EXPECT_EQ(names(), (std::set<std::string>{"f", "sub"}));
}

TEST_F(Replace, ScratchOfADeadProcessIsRemovedByTheNextReplacement) {
  // A child that has exited and been waited for supplies a process number that no longer belongs
  // to a running process.
  pid_t gone = fork();
  if (gone == 0) _exit(0);
  waitpid(gone, nullptr, 0);
  std::string dead = ".f." + std::to_string(gone) + ".new";
  // The test's parent is still running, so a scratch file carrying its number may be in use and
  // must survive.
  std::string alive = ".f." + std::to_string(getppid()) + ".new";
  std::string mine = ".f." + std::to_string(getpid()) + ".new";  // a dead process of my pid
  // The last four are near misses that must stay: a different suffix, another file's scratch, no
  // process number, and a number with a letter in it.
  for (const auto& n : {dead, alive, mine, std::string("f.tmp"), std::string(".g.1.new"),
                        std::string(".f.new"), std::string(".f.12x.new")})
    writeFile(n, "user's");
  writeFile("f", "old");
  ASSERT_EQ(replace("f"), 0);
  auto left = names();
  EXPECT_EQ(left.count(dead), 0u);
  EXPECT_EQ(left.count(mine), 0u);
  EXPECT_EQ(left, (std::set<std::string>{"f", "sub", alive, "f.tmp", ".g.1.new", ".f.new",
                                         ".f.12x.new"}));
  EXPECT_EQ(readFile("f.tmp"), "user's");
}

TEST_F(Replace, ASecondReplacementOfTheSameFileLeavesTheFirstAlone) {
  auto before = fs::current_path();
  // The relative spellings need the scratch directory as working directory; the old one is
  // restored at the end.
  fs::current_path(dir);
  // Through this link "here/f" names the same file as "f", so comparing path text alone would not
  // reveal the clash.
  fs::create_symlink(".", dir / "here");
  // The same file under two spellings, relative to the scratch directory.
  const std::pair<std::string, std::string> spellings[] = {{at("f"), at("f")}, {"f", "f"},
                                                           {"f", "./f"},       {"f", at("f")},
                                                           {"./f", "here/f"},  {"sub/../f", "f"}};
  for (const auto& [one, other] : spellings) {
    SCOPED_TRACE(one + " then " + other);
    platform::FileReplacement first, second;
    ASSERT_EQ(first.begin(one.c_str()), 0);
    ASSERT_EQ(first.write("1", 1), 0);
    // The second begin must fail while the first is still open, and without removing the first's
    // scratch file, or the commit below could not install "1".
    EXPECT_EQ(second.begin(other.c_str()), EEXIST);
    EXPECT_EQ(first.commit(), 0);
    EXPECT_EQ(readFile("f"), "1");
    EXPECT_EQ(names(), (std::set<std::string>{"f", "here", "sub"}));
  }
  fs::current_path(before);
}

class DeadlySignal : public Replace, public ::testing::WithParamInterface<int> {};

TEST_P(DeadlySignal, DuringTheWriteRemovesTheScratch) {
  int sig = GetParam();
  writeFile("f", "old");
  int status = inChild([&] {
    // SIGQUIT dumps core by default; a limit of zero prevents a core file.
    rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    // The handler must be in place before the scratch file exists. Results 1 to 3 mean an ordinary
    // exit: setup failed, no scratch file was there to remove, or the signal did not end the
    // process.
    platform::installDeadlySignalHandler();
    platform::FileReplacement r;
    std::string half(100000, 'x');
    if (r.begin(at("f").c_str()) != 0 || r.write(half.data(), half.size()) != 0) return 1;
    if (!fs::exists(r.scratch())) return 2;
    raise(sig);
    return 3;
  });
  // Cleaning up is not enough: the process must still die of the signal itself, so that its parent
  // sees the true cause.
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), sig);
  EXPECT_EQ(readFile("f"), "old");
  EXPECT_EQ(names(), (std::set<std::string>{"f", "sub"}));
}

// sigabbrev_np gives names such as "INT" and "TERM", which are valid as test name suffixes.
INSTANTIATE_TEST_SUITE_P(Signals, DeadlySignal, ::testing::Values(SIGINT, SIGTERM, SIGHUP, SIGQUIT),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

TEST_F(Replace, AbandonedReplacementLeavesTheOldFile) {
  writeFile("f", "old");
  {
    platform::FileReplacement r;
    ASSERT_EQ(r.begin(at("f").c_str()), 0);
    ASSERT_EQ(r.write("x", 1), 0);
    // Even fully written and flushed data must not reach "f" without commit. Leaving the block
    // destroys r, which has to remove the scratch file.
    ASSERT_EQ(r.flush(), 0);
  }  // never installed
  EXPECT_EQ(readFile("f"), "old");
  EXPECT_EQ(names(), (std::set<std::string>{"f", "sub"}));
}

}  // namespace
