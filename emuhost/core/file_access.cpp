#include "emuhost/core/file_access.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "emuhost/core/run_state.h"
#include "emuhost/smktext/keytable.h"
#include "emuhost/smktext/text.h"
#include "platform/files/file_error.h"
#include "platform/files/quoted_name.h"

namespace smk {

FileSlot fileSlot;

const uint8_t kInputFilePrefix[] = "INPUT FILE ~";
const uint8_t kFileReadPrefix[] = "FILE READ ~";
const uint8_t kOutputFilePrefix[] = "OUTPUT FILE ~";
const uint8_t kFileWritePrefix[] = "FILE WRITE ~";

namespace {

// DOS error codes and their texts; unknown codes take the entry of code 0.
const char* const kErrorTexts[] = {
    "Insufficient disk space~", "File not found~", "Path not found~",      "No handles available~",
    "Access denied~",           "Invalid handle~", "Invalid access code~",
};
const KeyEntry kErrorTable[] = {{0, 0}, {2, 1}, {3, 2},  {4, 3},
                                {5, 4}, {6, 5}, {12, 6}, {kTableEnd, 0}};

constexpr uint8_t kUnknownError = 0xFF;
constexpr uint64_t kUnbounded = UINT64_MAX;
const char kPastBoundText[] = "Longer than any file of its type~";

bool copyPath(char* to, const char* from) {
  size_t n = std::strlen(from);
  if (n >= PATH_MAX) return false;
  std::memcpy(to, from, n + 1);
  return true;
}

// Reports a failure; false, for the callers that return it.
bool failed(const uint8_t* prefix, uint8_t code, const char* name = nullptr) {
  reportFileError(prefix, code, name);
  return false;
}

// Writes the waiting bytes; false after a reported failure.
bool writeBuffer() {
  int err = fileSlot.replacement.write(fileSlot.buffer, fileSlot.bufferPos);
  // A short write means the disk took less than it was given: ENOSPC.
  if (err != 0) return failed(kFileWritePrefix, dosErrorCode(err, fileSlot.finalPath));
  fileSlot.bufferPos = 0;
  return true;
}

// A device or a socket that may be neither written in place nor replaced is
// refused like a file that may not be written.
uint8_t createErrorCode(int err, const char* path) {
  return err == platform::kNotReplaceable ? 5 : dosErrorCode(err, path);
}

}  // namespace

uint8_t dosErrorCode(int err, const char* path) {
  // File not found, path not found, no handles, access denied, invalid handle,
  // disk full; no DOS code of its own.
  static constexpr uint8_t kCodes[] = {2, 3, 4, 5, 6, 0, kUnknownError};
  static_assert(std::size(kCodes) == platform::kFileErrorCount);
  return kCodes[int(platform::classifyFileError(err, path))];
}

bool openFile(const char* name, bool regularOnly) {
  int fd;
  do {
    fd = ::open(name, O_RDONLY | O_CLOEXEC | (regularOnly ? O_NONBLOCK | O_NOCTTY : 0));
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    uint8_t code = dosErrorCode(errno, name);
    if (code == 2) return false;
    return failed(kInputFilePrefix, code, name);
  }
  // A directory opens on Linux and fails only when read; it is refused here,
  // where its open fails on DOS.
  struct stat st;
  bool known = ::fstat(fd, &st) == 0;
  if ((known && S_ISDIR(st.st_mode)) || (regularOnly && !(known && S_ISREG(st.st_mode)))) {
    ::close(fd);
    int err = known && S_ISDIR(st.st_mode) ? EISDIR : EACCES;
    return failed(kInputFilePrefix, dosErrorCode(err, name), name);
  }
  if (regularOnly) ::fcntl(fd, F_SETFL, 0);  // reads of a regular file wait as ever
  fileSlot.fileHandle = fd;
  fileSlot.fileOpen = true;
  fileSlot.writing = false;
  fileSlot.squeezeHoles = false;
  fileSlot.bytesLeft = kUnbounded;
  fileSlot.bufferPos = 0;
  fileSlot.bufferCount = 0;
  copyPath(fileSlot.finalPath, name);
  return true;
}

namespace {

// Offsets past 2 GiB on 32-bit targets too (the build's _FILE_OFFSET_BITS=64):
// qemu-user runs a 32-bit program's calls on a 64-bit kernel, so only a real
// 32-bit one would show a narrower off_t.
static_assert(sizeof(off_t) == 8, "files past 2 GiB need a 64-bit off_t");

// True when the read position stood in a hole of the file, which it has then
// passed over.
bool passedHole() {
  int fd = fileSlot.fileHandle;
  off_t here = ::lseek(fd, 0, SEEK_CUR);
  if (here < 0) return false;  // a pipe or a terminal
  off_t data = ::lseek(fd, here, SEEK_DATA);
  if (data >= 0) return data > here;
  struct stat st;
  // No data after here: a hole to the end, or the end itself (or a file
  // system that cannot tell, read as it is).
  if (errno != ENXIO || ::fstat(fd, &st) != 0 || st.st_size <= here) return false;
  return ::lseek(fd, 0, SEEK_END) >= 0;
}

}  // namespace

void squeezeHoles() {
  fileSlot.squeezeHoles = true;
}

void boundUnlessRegular(uint64_t bytes) {
  struct stat st;
  if (!fileSlot.fileOpen || fileSlot.writing) return;
  if (::fstat(fileSlot.fileHandle, &st) == 0 && S_ISREG(st.st_mode)) return;
  fileSlot.bytesLeft = bytes;
}

int refillAndGet() {
  if (!fileSlot.fileOpen || fileSlot.writing) return kEndOfFile;
  if (fileSlot.squeezeHoles && passedHole()) {
    fileSlot.buffer[0] = 0;
    fileSlot.bufferCount = 1;
    fileSlot.bufferPos = 1;
    return 0;
  }
  ssize_t got;
  do {
    got = ::read(fileSlot.fileHandle, fileSlot.buffer, kFileBufferSize);
  } while (got < 0 && errno == EINTR);
  if (got < 0) {
    reportFileError(kFileReadPrefix, dosErrorCode(errno, nullptr));
    return kEndOfFile;  // a recoverable step goes on with the file closed
  }
  if (got == 0) {
    closeFile();
    return kEndOfFile;
  }
  if (fileSlot.bytesLeft != kUnbounded) {
    if (uint64_t(got) > fileSlot.bytesLeft) {
      reportFileLine(kFileReadPrefix, reinterpret_cast<const uint8_t*>(kPastBoundText),
                     fileSlot.finalPath);
      return kEndOfFile;  // a recoverable step goes on with the file closed
    }
    fileSlot.bytesLeft -= uint64_t(got);
  }
  fileSlot.bufferCount = uint16_t(got);
  fileSlot.bufferPos = 1;
  return fileSlot.buffer[0];
}

uint32_t getFileBytes(uint8_t* to, uint32_t n) {
  uint32_t got = 0;
  while (got < n) {
    if (fileSlot.bufferPos == fileSlot.bufferCount) {
      int b = refillAndGet();
      if (b == kEndOfFile) break;
      to[got++] = uint8_t(b);
      continue;
    }
    uint32_t part = std::min<uint32_t>(n - got, fileSlot.bufferCount - fileSlot.bufferPos);
    std::memcpy(to + got, fileSlot.buffer + fileSlot.bufferPos, part);
    fileSlot.bufferPos = uint16_t(fileSlot.bufferPos + part);
    got += part;
  }
  return got;
}

bool createFile(const char* name) {
  if (!copyPath(fileSlot.finalPath, name)) return failed(kOutputFilePrefix, kUnknownError);
  // The new contents go to a scratch file beside the file (the one a link
  // points to), renamed over it by finishFile; a device or a pipe is written
  // in place. An existing file that may not be written is not replaced.
  if (int err = fileSlot.replacement.begin(name))
    return failed(kOutputFilePrefix, createErrorCode(err, name));
  fileSlot.fileHandle = -1;
  fileSlot.fileOpen = true;
  fileSlot.writing = true;
  fileSlot.bufferPos = 0;
  fileSlot.bufferCount = 0;
  return true;
}

void putFileByte(uint8_t value) {
  if (!fileSlot.writing) return;  // a failed recoverable step writes no more
  if (fileSlot.bufferPos == kFileBufferSize && !writeBuffer()) return;
  fileSlot.buffer[fileSlot.bufferPos++] = value;
}

void putFileBytes(const uint8_t* bytes, uint32_t n) {
  while (n > 0 && fileSlot.writing) {
    if (fileSlot.bufferPos == kFileBufferSize && !writeBuffer()) return;
    uint32_t part = std::min<uint32_t>(n, kFileBufferSize - fileSlot.bufferPos);
    std::memcpy(fileSlot.buffer + fileSlot.bufferPos, bytes, part);
    fileSlot.bufferPos = uint16_t(fileSlot.bufferPos + part);
    bytes += part;
    n -= part;
  }
}

bool finishFile(const char* keepOldAs) {
  if (!fileSlot.writing || !writeBuffer()) return false;
  if (int err = fileSlot.replacement.flush())
    return failed(kFileWritePrefix, dosErrorCode(err, nullptr));
  platform::FileReplacement& r = fileSlot.replacement;
  if (int err = keepOldAs ? r.install(keepOldAs) : r.install())
    return failed(kOutputFilePrefix, dosErrorCode(err, fileSlot.finalPath));
  fileSlot.fileOpen = false;
  fileSlot.writing = false;
  return true;
}

void closeFile() {
  if (!fileSlot.fileOpen) return;
  if (fileSlot.fileHandle >= 0) ::close(fileSlot.fileHandle);
  fileSlot.replacement.abandon();  // an unfinished output file: the old file stays as it was
  fileSlot.fileHandle = -1;
  fileSlot.fileOpen = false;
  fileSlot.writing = false;
  fileSlot.bufferPos = 0;
  fileSlot.bufferCount = 0;
}

void reportFileError(const uint8_t* prefix, uint8_t code, const char* name) {
  int entry = dispatchKey(kErrorTable, code);
  if (entry == kNoMatch) entry = 0;
  reportFileLine(prefix, reinterpret_cast<const uint8_t*>(kErrorTexts[entry]), name);
}

void reportFileLine(const uint8_t* prefix, const uint8_t* text, const char* name) {
  printInline("`~");
  printInline(prefix);
  printErrorInline(false, text);
  if (name) {
    printInline(": ~");
    // No control byte reaches the console: such a name is shown quoted.
    platform::showName(name, [](char c) { putChar(uint8_t(c)); });
  }
  printInline("`~");
  // A watch reports each round's errors and goes on: its end is no failure.
  if (!run.watching) fileSlot.errorReported = true;
  if (!fileSlot.recoverable) exitProgram(kExitFileError);
  closeFile();
  fileSlot.stepFailed = true;
}

void beginRecoverableStep() {
  fileSlot.recoverable = true;
  fileSlot.stepFailed = false;
}

bool endRecoverableStep() {
  fileSlot.recoverable = false;
  return !fileSlot.stepFailed;
}

void printErrorInline(bool lineBreakFirst, const uint8_t* text) {
  if (lineBreakFirst) printInline("`~");
  printInline("ERROR!!!  ~");
  beep();
  printInline(text);
}

void resetFileSlot() {
  closeFile();  // leaves the handle, the flags and the buffer cleared
  fileSlot.finalPath[0] = '\0';
  fileSlot.recoverable = false;
  fileSlot.stepFailed = false;
  fileSlot.errorReported = false;
}

}  // namespace smk
