#include "romtools/romconv/record_writer.h"

#include <fcntl.h>
#include <srecord/memory/walker/writer.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "romtools/romconv/convert_error.h"

namespace romconv {

namespace {

constexpr char kPrefix[] = "romconv: ";

// The library's messages as it wrote them to `fd`, one line each, naming the
// output where they name the pipe. Its messages begin with the program name
// and may go on over indented lines.
std::vector<std::string> writerMessages(int fd, const std::string& pipePath,
                                        const std::string& shown) {
  std::string text;
  char buf[4096];
  ssize_t n;
  ::lseek(fd, 0, SEEK_SET);
  while ((n = ::read(fd, buf, sizeof buf)) > 0) text.append(buf, size_t(n));
  std::vector<std::string> messages;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, sizeof kPrefix - 1, kPrefix) == 0 && (i == 0 || text[i - 1] == '\n')) {
      messages.emplace_back();
      i += sizeof kPrefix - 2;
      continue;
    }
    if (messages.empty()) messages.emplace_back();
    std::string& line = messages.back();
    if (text.compare(i, pipePath.size(), pipePath) == 0) {
      line += shown;
      i += pipePath.size() - 1;
    } else if (std::isspace(uint8_t(text[i]))) {
      if (!line.empty() && line.back() != ' ') line += ' ';
    } else {
      line += text[i];
    }
  }
  for (std::string& line : messages)
    while (!line.empty() && line.back() == ' ') line.pop_back();
  return messages;
}

}  // namespace

// Writes a record format through libsrecord. Its writer opens a path of its
// own and ends the program on a report of its own (a format that cannot hold
// the image), so it runs in a child process and writes into a pipe, whose
// contents this process copies to the output file: write failures are seen
// here, in the kit's own file handling, and the child's report becomes a
// format error of this run.
void writeRecords(const Format& format, const srecord::memory& image, OutputFile& out) {
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) fileError(out.path(), errno);
  int report = ::memfd_create("romconv-report", MFD_CLOEXEC);
  if (report < 0) fileError(out.path(), errno);
  std::string pipePath = "/dev/fd/" + std::to_string(pipeFds[1]);
  std::fflush(stderr);
  pid_t child = ::fork();
  if (child < 0) fileError(out.path(), errno);
  if (child == 0) {
    ::close(pipeFds[0]);
    ::dup2(report, STDERR_FILENO);
    {
      srecord::output::pointer sink = format.openOutput(pipePath);
      image.walk(srecord::memory_walker_writer::create(sink));
    }
    ::_exit(0);
  }
  ::close(pipeFds[1]);
  char buf[1 << 16];
  ConvertError failure{0, {}};
  for (;;) {
    ssize_t n = ::read(pipeFds[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    // After a failed write the rest is drained, so the child can finish.
    if (failure.exitCode == 0) {
      try {
        out.write(buf, size_t(n));
      } catch (const ConvertError& e) {
        failure = e;
      }
    }
  }
  ::close(pipeFds[0]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  std::vector<std::string> said = writerMessages(report, pipePath, shownName(out.path(), true));
  ::close(report);
  if (failure.exitCode) throw failure;
  bool failed = !WIFEXITED(status) || WEXITSTATUS(status) != 0;
  std::string last;
  if (failed && !said.empty()) {
    last = said.back();
    said.pop_back();
  }
  for (const std::string& warning : said)
    std::fprintf(stderr, "%s%s\n", kPrefix, shownText(warning).c_str());
  if (failed)
    formatError(last.empty()
                    ? shownName(out.path(), true) + ": the " + format.name + " writer failed"
                    : last);
}

}  // namespace romconv
