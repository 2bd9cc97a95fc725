/*
 * Fills closed standard descriptors at the start of a program, and at its end reports whether
 * standard output was written, from the first error kept in between.
 */
#include "platform/program/standard_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace platform {

namespace {

int outputError = 0;

}  // namespace

void keepStandardFiles() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    // EBADF means the number is closed; an open one is left as it is.
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // The lowest free number: this one, as the lower ones are open by now.
    int got = ::open("/dev/null", (fd == STDIN_FILENO ? O_WRONLY : O_RDONLY) | O_NOCTTY);
    if (got >= 0 && got != fd) ::close(got);
  }
}

void noteOutputError(int err) {
  if (outputError == 0) outputError = err;
}

bool standardOutputWritten(const char* program) {
  // An error noted earlier keeps its place as the reason; EIO serves when errno is 0.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) noteOutputError(errno ? errno : EIO);
  if (outputError == 0) return true;
  std::fprintf(stderr, "%s: cannot write to standard output: %s\n", program,
               std::strerror(outputError));
  std::fflush(stderr);
  return false;
}

}  // namespace platform
