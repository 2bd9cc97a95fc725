// The editor file "SMKE.ROM": the raw image, exactly imageSize bytes.
#pragma once

namespace smk {

constexpr const char* kEditorFileName = "SMKE.ROM";

void loadEditorFile();
void saveEditorFile();

}  // namespace smk
