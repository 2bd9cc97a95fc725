#include "emuhost/core/file_access.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "emuhost/ui/keytable.h"
#include "emuhost/ui/text.h"
#include "platform/file_error.h"
#include "platform/write_all.h"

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

bool copyPath(char* to, const char* from) {
  size_t n = std::strlen(from);
  if (n >= PATH_MAX) return false;
  std::memcpy(to, from, n + 1);
  return true;
}

// Writes the waiting bytes; a failure ends the run.
void writeBuffer() {
  // A short write means the disk took less than it was given.
  int err = platform::writeAll(fileSlot.fileHandle, fileSlot.buffer, fileSlot.bufferPos,
                               platform::ShortWrite::IsFull);
  if (err == platform::kShortWrite) reportFileError(kFileWritePrefix, 0);
  if (err != 0) reportFileError(kFileWritePrefix, dosErrorCode(err, fileSlot.finalPath));
  fileSlot.bufferPos = 0;
}

}  // namespace

uint8_t dosErrorCode(int err, const char* path) {
  switch (platform::classifyFileError(err, path)) {
    case platform::FileError::FileNotFound:
      return 2;
    case platform::FileError::PathNotFound:
      return 3;
    case platform::FileError::TooManyFiles:
      return 4;
    case platform::FileError::AccessDenied:
      return 5;
    case platform::FileError::BadHandle:
      return 6;
    case platform::FileError::DiskFull:
      return 0;
    case platform::FileError::Other:
      break;
  }
  return kUnknownError;
}

bool openFile(const char* name) {
  int fd;
  do {
    fd = ::open(name, O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    uint8_t code = dosErrorCode(errno, name);
    if (code == 2) return false;
    reportFileError(kInputFilePrefix, code, name);
  }
  // A directory opens on Linux and fails only when read; it is refused here,
  // where its open fails on DOS.
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    reportFileError(kInputFilePrefix, dosErrorCode(EISDIR, name), name);
  }
  fileSlot.fileHandle = fd;
  fileSlot.fileOpen = true;
  fileSlot.writing = false;
  fileSlot.bufferPos = 0;
  fileSlot.bufferCount = 0;
  copyPath(fileSlot.finalPath, name);
  return true;
}

int refillAndGet() {
  if (!fileSlot.fileOpen || fileSlot.writing) return kEndOfFile;
  ssize_t got;
  do {
    got = ::read(fileSlot.fileHandle, fileSlot.buffer, kFileBufferSize);
  } while (got < 0 && errno == EINTR);
  if (got < 0) reportFileError(kFileReadPrefix, dosErrorCode(errno, nullptr));
  if (got == 0) {
    closeFile();
    return kEndOfFile;
  }
  fileSlot.bufferCount = uint16_t(got);
  fileSlot.bufferPos = 1;
  return fileSlot.buffer[0];
}

void createFile(const char* name) {
  if (!copyPath(fileSlot.finalPath, name)) reportFileError(kOutputFilePrefix, kUnknownError);
  // An existing file that may not be written is not replaced.
  struct stat st;
  bool exists = ::stat(name, &st) == 0;
  if (exists) {
    int probe = ::open(name, O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (probe < 0) reportFileError(kOutputFilePrefix, dosErrorCode(errno, name));
    ::close(probe);
  } else if (errno != ENOENT) {
    reportFileError(kOutputFilePrefix, dosErrorCode(errno, name));
  }
  // A symbolic link stays a link: the file it points to is replaced.
  struct stat link;
  char resolved[PATH_MAX];
  if (exists && ::lstat(name, &link) == 0 && S_ISLNK(link.st_mode) && ::realpath(name, resolved))
    copyPath(fileSlot.finalPath, resolved);
  // The new contents go to a file beside it, renamed over it by finishFile.
  const char* target = fileSlot.finalPath;
  const char* slash = std::strrchr(target, '/');
  size_t dirLen = slash ? size_t(slash - target + 1) : 0;
  int n = std::snprintf(fileSlot.tempPath, sizeof fileSlot.tempPath, "%.*s.%s.new%ld", int(dirLen),
                        target, target + dirLen, long(::getpid()));
  if (n < 0 || size_t(n) >= sizeof fileSlot.tempPath)
    reportFileError(kOutputFilePrefix, kUnknownError);
  ::unlink(fileSlot.tempPath);
  mode_t mode = exists ? (st.st_mode & 07777) : 0666;
  int fd = ::open(fileSlot.tempPath, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) reportFileError(kOutputFilePrefix, dosErrorCode(errno, fileSlot.tempPath));
  if (exists) (void)::fchmod(fd, st.st_mode & 07777);
  fileSlot.fileHandle = fd;
  fileSlot.fileOpen = true;
  fileSlot.writing = true;
  fileSlot.bufferPos = 0;
  fileSlot.bufferCount = 0;
}

namespace {

void removeUnfinishedOutput(int sig) {
  if (fileSlot.writing) ::unlink(fileSlot.tempPath);
  ::signal(sig, SIG_DFL);
  ::raise(sig);  // die of the signal, as the shell expects
}

}  // namespace

void installSaveCleanup() {
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sigemptyset(&sa.sa_mask);
  sa.sa_handler = removeUnfinishedOutput;
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction old;
    sigaction(sig, nullptr, &old);
    if (old.sa_handler != SIG_IGN) sigaction(sig, &sa, nullptr);  // keep nohup's choice
  }
}

void putFileByte(uint8_t value) {
  if (fileSlot.bufferPos == kFileBufferSize) writeBuffer();
  fileSlot.buffer[fileSlot.bufferPos++] = value;
}

void finishFile() {
  writeBuffer();
  if (::fsync(fileSlot.fileHandle) != 0 && errno != EINVAL)
    reportFileError(kFileWritePrefix, dosErrorCode(errno, nullptr));
  if (::close(fileSlot.fileHandle) != 0) {
    fileSlot.fileHandle = -1;
    reportFileError(kFileWritePrefix, dosErrorCode(errno, nullptr));
  }
  fileSlot.fileHandle = -1;
  if (::rename(fileSlot.tempPath, fileSlot.finalPath) != 0)
    reportFileError(kOutputFilePrefix, dosErrorCode(errno, fileSlot.finalPath));
  fileSlot.fileOpen = false;
  fileSlot.writing = false;
}

void closeFile() {
  if (!fileSlot.fileOpen) return;
  if (fileSlot.fileHandle >= 0) ::close(fileSlot.fileHandle);
  if (fileSlot.writing) ::unlink(fileSlot.tempPath);  // the old file stays as it was
  fileSlot.fileHandle = -1;
  fileSlot.fileOpen = false;
  fileSlot.writing = false;
  fileSlot.bufferPos = 0;
  fileSlot.bufferCount = 0;
}

void reportFileError(const uint8_t* prefix, uint8_t code, const char* name) {
  printInline("`~");
  printInline(prefix);
  int entry = dispatchKey(kErrorTable, code);
  if (entry == kNoMatch) entry = 0;
  printErrorInline(false, reinterpret_cast<const uint8_t*>(kErrorTexts[entry]));
  if (name) {
    printInline(": ~");
    for (const char* p = name; *p; ++p) {
      uint8_t c = uint8_t(*p);
      putChar(c < 0x20 || c == 0x7F ? '?' : c);  // no control byte reaches the console
    }
  }
  printInline("`~");
  exitProgram(kExitFileError);
}

void printErrorInline(bool lineBreakFirst, const uint8_t* text) {
  if (lineBreakFirst) printInline("`~");
  printInline("ERROR!!!  ~");
  beep();
  printInline(text);
}

}  // namespace smk
