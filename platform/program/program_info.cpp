/*
 * Sorts a command line into help, version, stray or nothing, and prints the answering texts with
 * one check for write errors at the end.
 */
#include "platform/program/program_info.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/program/version.h"

namespace platform {

ArgumentCheck checkInfoArguments(int argc, char** argv) {
  ArgumentCheck check;
  for (int i = 1; i < argc; ++i) {
    InfoRequest word = InfoRequest::Stray;
    if (std::strcmp(argv[i], kHelpWord) == 0) word = InfoRequest::Help;
    if (std::strcmp(argv[i], kVersionWord) == 0) word = InfoRequest::Version;
    // A stray argument wins even after a valid word: "--help x" gives Stray with "x", while
    // "--version --help" gives Version.
    if (word == InfoRequest::Stray) return {InfoRequest::Stray, argv[i]};
    if (check.request == InfoRequest::None) check.request = word;
  }
  return check;
}

bool writeInfo(const char* program, const char* const* texts, int count) {
  // An errno left from earlier would give a wrong reason.
  errno = 0;
  for (int i = 0; i < count; ++i) std::fputs(texts[i], stdout);
  // The stream's error flag stays set, so this also catches a failed fputs.
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return true;
  int e = errno ? errno : EIO;
  std::fprintf(stderr, "%s: cannot write to standard output: %s\n", program, std::strerror(e));
  return false;
}

bool printVersion(const char* program) {
  char line[128];
  std::snprintf(line, sizeof line, "%s (%s) %s\n", program, kKitName, kKitVersion);
  const char* const texts[] = {line, kCopyrightNotice, kLicenceNotice};
  return writeInfo(program, texts, 3);
}

}  // namespace platform
