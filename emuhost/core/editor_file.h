// The editor file "SMKE.ROM": the raw image, exactly imageSize bytes.
#pragma once

namespace smk {

constexpr const char* kEditorFileName = "SMKE.ROM";
// Where an editor file of another size than the image is kept once the
// image has been saved over it.
constexpr const char* kEditorBackupName = "SMKE.BAK";

struct EditorFileState {
  bool otherSize;  // the last load found a plain file of another size: keep it at the next save
};
extern EditorFileState editorFileState;

// Fills the image from the editor file, or with the background when the
// file is missing or of another size than the image.
void loadEditorFile();
// Writes the image to the editor file; a file of another size found by the
// last load is then kept as SMKE.BAK, with a line that says so. A failed
// save leaves SMKE.ROM and SMKE.BAK as they were.
void saveEditorFile();

}  // namespace smk
