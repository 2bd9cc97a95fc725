// The one file slot of SMK, its buffer, and the report of a file error.
#pragma once

#include <climits>
#include <cstdint>

#include "emuhost/core/program_exit.h"
#include "platform/files/safe_replace.h"

namespace smk {

constexpr unsigned kFileBufferSize = 0x6000;
constexpr int kEndOfFile = -1;

struct FileSlot {
  bool fileOpen;
  bool writing;  // opened by createFile: `replacement` takes the bytes
  int fileHandle;
  uint16_t bufferPos;
  uint16_t bufferCount;
  uint8_t buffer[kFileBufferSize];
  char finalPath[PATH_MAX];
  platform::FileReplacement replacement;  // renamed over the file at finishFile
  bool squeezeHoles;                      // reading: a hole of a sparse file comes as one 0 byte
  uint64_t bytesLeft;                     // reading: what a device or a pipe may still give
  bool recoverable;                       // a file error fails the step instead of ending the run
  bool stepFailed;                        // a file error was reported in the recoverable step
  bool errorReported;                     // a file error was reported during the run: exit code 1
};
extern FileSlot fileSlot;
// Closes the open file (an unfinished output file is removed) and clears the slot.
void resetFileSlot();

// Access prefixes, inline texts.
extern const uint8_t kInputFilePrefix[];
extern const uint8_t kFileReadPrefix[];
extern const uint8_t kOutputFilePrefix[];
extern const uint8_t kFileWritePrefix[];

// Opens for reading. False, with nothing printed, when the file does not
// exist; every other failure is reported (and ends the run outside a
// recoverable step). With `regularOnly`, the open never waits (for the
// writer of a named pipe, say) and anything but a regular file is refused
// as a file that may not be read.
bool openFile(const char* name, bool regularOnly = false);
// For a reader to whom a run of 0 bytes means what one 0 byte means (the Hex
// text loader): a hole of a sparse file is then handed out as a single 0
// byte, without reading through it. Until the file is closed.
void squeezeHoles();
// For an open input that is no regular file (a device, a pipe), which may
// never end: after `bytes` it is refused (the file error "Longer than any
// file of its type") and ends there. A regular file is read to its end.
void boundUnlessRegular(uint64_t bytes);
// The next byte, or kEndOfFile (the file is then closed).
int refillAndGet();
inline int getFileByte() {
  if (fileSlot.bufferPos < fileSlot.bufferCount) return fileSlot.buffer[fileSlot.bufferPos++];
  return refillAndGet();
}
// getFileByte for up to `n` bytes, a buffer at a time; the count taken (less
// than `n` at the end of the file, which is then closed).
uint32_t getFileBytes(uint8_t* to, uint32_t n);
// A new file that replaces `name` when finishFile succeeds. False after a
// reported failure of a recoverable step; putFileByte then does nothing.
bool createFile(const char* name);
void putFileByte(uint8_t value);
// putFileByte for each of `n` bytes, a buffer at a time: the same writes.
void putFileBytes(const uint8_t* bytes, uint32_t n);
// The new file takes the name; with `keepOldAs`, the file it replaced is
// then kept under that name in the same folder.
bool finishFile(const char* keepOldAs = nullptr);
// Closes the open file; an unfinished output file is removed.
void closeFile();

// DOS error code for a Linux errno (0 = disk full); `path` tells a missing
// file from a missing directory.
uint8_t dosErrorCode(int err, const char* path);

// The error line of a failed file step: a line break, the kind of access,
// the error mark and the DOS error's text, then, when given, ": " and the
// file's name. Ends the run, except in a recoverable step: there the file is
// closed (an unfinished output file removed), the step is marked failed and
// the call returns.
void reportFileError(const uint8_t* prefix, uint8_t code, const char* name = nullptr);
// The same line with its own error text (an inline text) for the DOS one.
void reportFileLine(const uint8_t* prefix, const uint8_t* text, const char* name = nullptr);

// A recoverable step: the editor's commands, whose file errors must not
// lose the edits. Between the two calls a file error is reported and every
// further operation of the failed file does nothing.
void beginRecoverableStep();
// Ends the step; false when a file error was reported in it.
bool endRecoverableStep();
void printErrorInline(bool lineBreakFirst, const uint8_t* text);

}  // namespace smk
