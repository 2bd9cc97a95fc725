#include "emuhost/core/editor_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "emuhost/core/file_access.h"
#include "emuhost/core/image.h"
#include "emuhost/ui/text.h"
#include "platform/safe_replace.h"

namespace smk {

EditorFileState editorFileState;

namespace {

constexpr const char kKeptLine[] = "Editor file of another size kept as SMKE.BAK`~";

// The editor file of another size goes to "SMKE.BAK" beside the file it is
// (a link is followed), so the save that comes next drops nothing.
void keepOtherSizeFile() {
  char target[PATH_MAX];
  if (int err = platform::followLinks(kEditorFileName, target))
    reportFileError(kOutputFilePrefix, dosErrorCode(err, kEditorFileName));
  char backup[PATH_MAX];
  const char* slash = std::strrchr(target, '/');
  int dirLen = slash ? int(slash - target + 1) : 0;
  int n = std::snprintf(backup, sizeof backup, "%.*s%s", dirLen, target, kEditorBackupName);
  if (n < 0 || size_t(n) >= sizeof backup)
    reportFileError(kOutputFilePrefix, dosErrorCode(ENAMETOOLONG, nullptr));
  if (::rename(target, backup) != 0)
    reportFileError(kOutputFilePrefix, dosErrorCode(errno, target));
  printInline(kKeptLine);
}

}  // namespace

void loadEditorFile() {
  printInline("Getting editor file...`~");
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
  if (editorFileState.otherSize) keepOtherSizeFile();
  editorFileState.otherSize = false;
  printInline("Saving editor file...`~");
  createFile(kEditorFileName);
  for (uint32_t a = 0; a < image.imageSize; ++a) putFileByte(image.bytes[a]);
  finishFile();
}

}  // namespace smk
