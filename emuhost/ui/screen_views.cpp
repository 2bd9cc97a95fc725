/*
 * Resets the core first, then the display and last the editor.
 */
#include "emuhost/ui/screen_views.h"

#include "emuhost/core/run_state.h"
#include "emuhost/ui/editor.h"
#include "emuhost/ui/screen.h"

namespace smk {

void resetState() {
  resetCoreState();
  resetDisplay();
  resetEditor();
}

}  // namespace smk
