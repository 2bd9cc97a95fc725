#include "emuhost/core/editor_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "emuhost/core/file_access.h"
#include "emuhost/core/image.h"
#include "emuhost/core/run_state.h"
#include "emuhost/smktext/text.h"
#include "platform/files/safe_replace.h"

namespace smk {

EditorFileState editorFileState;

namespace {

constexpr const char kKeptLine[] = "Editor file of another size kept as SMKE.BAK`~";

// The editor file of another size goes to "SMKE.BAK" beside the file it is
// (a link is followed), so the save that comes next drops nothing. False
// after a reported failure of a recoverable step.
bool keepOtherSizeFile() {
  char target[PATH_MAX];
  uint8_t code = 0;
  char backup[PATH_MAX];
  if (int err = platform::followLinks(kEditorFileName, target)) {
    code = dosErrorCode(err, kEditorFileName);
  } else {
    const char* slash = std::strrchr(target, '/');
    int dirLen = slash ? int(slash - target + 1) : 0;
    int n = std::snprintf(backup, sizeof backup, "%.*s%s", dirLen, target, kEditorBackupName);
    if (n < 0 || size_t(n) >= sizeof backup) {
      code = dosErrorCode(ENAMETOOLONG, nullptr);
    } else if (::rename(target, backup) != 0) {
      code = dosErrorCode(errno, target);
    } else {
      printInline(kKeptLine);
      return true;
    }
  }
  reportFileError(kOutputFilePrefix, code);
  return false;
}

}  // namespace

void loadEditorFile() {
  if (!run.watching) printInline("Getting editor file...`~");
  editorFileState.otherSize = false;
  if (!openFile(kEditorFileName)) {
    fillImage();
    return;
  }
  // Only a plain file is kept aside; a pipe or a device is written into.
  struct stat st;
  bool plain = ::fstat(fileSlot.fileHandle, &st) == 0 && S_ISREG(st.st_mode);
  for (uint32_t a = 0; a < image.imageSize; ++a) {
    int b = getFileByte();
    if (b == kEndOfFile) {  // too short
      editorFileState.otherSize = plain;
      fillImage();
      return;
    }
    image.bytes[a] = uint8_t(b);
  }
  if (getFileByte() != kEndOfFile) {  // too long
    closeFile();
    editorFileState.otherSize = plain;
    fillImage();
  }
}

void saveEditorFile() {
  if (editorFileState.otherSize && !keepOtherSizeFile()) return;
  editorFileState.otherSize = false;
  if (!run.watching) printInline("Saving editor file...`~");
  createFile(kEditorFileName);
  for (uint32_t a = 0; a < image.imageSize; ++a) putFileByte(image.bytes[a]);
  finishFile();
}

}  // namespace smk
