/* Preloaded into a program under test: close() of a file whose name ends
 * with $CLOSE_FAULT_SUFFIX fails with EIO, as on a network file system that
 * reports a failed write-back only at the close. The descriptor is closed
 * all the same, as Linux does. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

int close(int fd) {
  static int (*real)(int);
  if (!real) real = (int (*)(int))dlsym(RTLD_NEXT, "close");
  const char* suffix = getenv("CLOSE_FAULT_SUFFIX");
  char link[64], name[4096];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = suffix ? readlink(link, name, sizeof name - 1) : -1;
  int fail = 0;
  if (n > 0) {
    size_t len = (size_t)n, slen = strlen(suffix);
    name[len] = '\0';
    fail = len >= slen && strcmp(name + len - slen, suffix) == 0;
  }
  int r = real(fd);
  if (fail) {
    errno = EIO;
    return -1;
  }
  return r;
}
