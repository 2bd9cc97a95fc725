// The two full-screen views as start-up calls them.
#pragma once

namespace smk {

enum class MenuResult { SaveAndExit, Exit };

// Gives the screen back before it returns.
MenuResult setupMenu();
// Returns with the DOS screen restored.
void runEditor();

}  // namespace smk
