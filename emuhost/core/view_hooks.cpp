/*
 * Forwards the core's calls for the menu and the editor through one stored pair of function
 * pointers, each checked for null first.
 */
#include "emuhost/core/view_hooks.h"

namespace smk {

namespace {

Views installedViews = {nullptr, nullptr};

}  // namespace

void setViews(const Views& views) {
  installedViews = views;
}

MenuResult showSetupMenu() {
  return installedViews.setupMenu ? installedViews.setupMenu() : MenuResult::Exit;
}

void showEditor() {
  if (installedViews.runEditor) installedViews.runEditor();
}

void resetViews() {
  installedViews = {nullptr, nullptr};
}

}  // namespace smk
