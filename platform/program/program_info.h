// The words every program of the kit answers without touching a port:
// --help and --version.
#pragma once

namespace platform {

inline constexpr const char* kHelpWord = "--help";
inline constexpr const char* kVersionWord = "--version";
// Exit code of a command line the program does not take.
inline constexpr int kExitUsage = 2;

enum class InfoRequest { None, Help, Version, Stray };

struct ArgumentCheck {
  InfoRequest request = InfoRequest::None;
  const char* stray = nullptr;  // the first argument that is neither word
};

// For a program that takes no arguments but the two words: any other
// argument is stray; of the words, the first counts.
ArgumentCheck checkInfoArguments(int argc, char** argv);

// Writes the texts in turn to standard output and flushes it. A failed write
// is reported on standard error under the program's name; false then.
bool writeInfo(const char* program, const char* const* texts, int count);

// "PROGRAM (rombench) VERSION" and the licence notice, on standard output.
bool printVersion(const char* program);

}  // namespace platform
