#include "emuhost/core/editor_file.h"

#include "emuhost/core/file_access.h"
#include "emuhost/core/image.h"
#include "emuhost/ui/text.h"

namespace smk {

void loadEditorFile() {
  printInline("Getting editor file...`~");
  if (!openFile(kEditorFileName)) {
    fillImage();
    return;
  }
  for (uint32_t a = 0; a < image.imageSize; ++a) {
    int b = getFileByte();
    if (b == kEndOfFile) {  // too short
      fillImage();
      return;
    }
    image.bytes[a] = uint8_t(b);
  }
  if (getFileByte() != kEndOfFile) {  // too long
    closeFile();
    fillImage();
  }
}

void saveEditorFile() {
  printInline("Saving editor file...`~");
  createFile(kEditorFileName);
  for (uint32_t a = 0; a < image.imageSize; ++a) putFileByte(image.bytes[a]);
  finishFile();
}

}  // namespace smk
