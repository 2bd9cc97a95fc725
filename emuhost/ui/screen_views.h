// The two full-screen views: the setup menu and the image editor.
#pragma once

#include "emuhost/core/view_hooks.h"

namespace smk {

// Gives the screen back before it returns.
MenuResult setupMenu();
// Returns with the DOS screen restored.
void runEditor();

// What the program installs for the core (setViews).
inline constexpr Views kScreenViews = {setupMenu, runEditor};

// The whole program state as at the start: the core's (resetCoreState), the
// display's and the editor's.
void resetState();

}  // namespace smk
