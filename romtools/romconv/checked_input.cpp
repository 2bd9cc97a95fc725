#include "romtools/romconv/checked_input.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/files/write_all.h"
#include "romtools/romconv/convert_error.h"
#include "romtools/romconv/rom_text.h"

namespace romconv {

namespace {

constexpr size_t kChunk = 1 << 16;

// Reads `fd` to its end, from `offset` when it is not negative (without
// moving the file's position), else from where it stands; `take` gets each
// piece. The errno of a failed read, or 0.
template <typename Take>
int readThrough(int fd, off_t offset, Take take) {
  char buf[kChunk];
  for (;;) {
    ssize_t n = offset >= 0 ? ::pread(fd, buf, sizeof buf, offset) : ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return 0;
    if (int err = take(buf, size_t(n))) return err;
    if (offset >= 0) offset += n;
  }
}

}  // namespace

CheckedInput::CheckedInput(const std::string& path, const Format& format) {
  (void)format;
  std::string shown = shownName(path, false);
  int fd = openForReading(path);
  struct stat st {};
  bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  off_t at = regular ? ::lseek(fd, 0, SEEK_CUR) : -1;
  regular = regular && at >= 0;
  int err = 0;
  if (regular) {
    // Read twice: by this check, then by the library from the same place.
    err = readThrough(fd, at, [](const char*, size_t) { return 0; });
    libraryPath_ = path;
  } else {
    copy_ = ::memfd_create("romconv-input", MFD_CLOEXEC);
    if (copy_ < 0) {
      err = errno;
    } else {
      err = readThrough(fd, -1, [this](const char* data, size_t n) {
        int e = platform::writeAll(copy_, data, n);
        return e == platform::kShortWrite ? ENOMEM : e;
      });
      libraryPath_ = "/dev/fd/" + std::to_string(copy_);
      ThrowingQuit::instance().nameFile(libraryPath_, shown);
    }
  }
  if (fd != STDIN_FILENO) ::close(fd);
  if (err) {
    if (copy_ >= 0) ::close(copy_);
    copy_ = -1;
    fileError(shown, err);
  }
}

CheckedInput::~CheckedInput() {
  if (copy_ >= 0) ::close(copy_);
}

}  // namespace romconv
