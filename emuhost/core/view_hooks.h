// The two full-screen views as the core reaches them. They live in the user
// interface library; the program installs them with setViews, so the core
// builds and links without them.
#pragma once

namespace smk {

enum class MenuResult { SaveAndExit, Exit };

struct Views {
  MenuResult (*setupMenu)();  // gives the screen back before it returns
  void (*runEditor)();        // returns with the DOS screen restored
};
void setViews(const Views& views);
void resetViews();  // none installed

// The installed views; without them the menu answers Exit and the editor
// does nothing.
MenuResult showSetupMenu();
void showEditor();

}  // namespace smk
