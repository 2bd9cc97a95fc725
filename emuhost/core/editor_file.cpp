#include "emuhost/core/editor_file.h"

#include <sys/stat.h>

#include "emuhost/core/file_access.h"
#include "emuhost/core/image.h"
#include "emuhost/core/run_state.h"
#include "emuhost/smktext/text.h"

namespace smk {

EditorFileState editorFileState;

namespace {

constexpr const char kKeptLine[] = "Editor file of another size kept as SMKE.BAK`~";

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
  if (getFileBytes(image.bytes, image.imageSize) < image.imageSize) {  // too short
    editorFileState.otherSize = plain;
    fillImage();
    return;
  }
  if (getFileByte() != kEndOfFile) {  // too long
    closeFile();
    editorFileState.otherSize = plain;
    fillImage();
  }
}

void saveEditorFile() {
  if (!run.watching) printInline("Saving editor file...`~");
  createFile(kEditorFileName);
  putFileBytes(image.bytes, image.imageSize);
  // The file of another size goes to SMKE.BAK beside the file it is (a link
  // is followed) once the image has replaced it, so a failed save drops nothing.
  if (!finishFile(editorFileState.otherSize ? kEditorBackupName : nullptr)) return;
  if (fileSlot.replacement.keptOld()) printInline(kKeptLine);
  editorFileState.otherSize = false;
}

}  // namespace smk
