// Stand-ins for the full-screen views in builds that do not have them yet.
#include <cstdio>

#include "emuhost/core/views.h"
#include "emuhost/ui/text.h"

namespace smk {

namespace {
void tellUnavailable() {
  flushConsole();
  std::fputs("SMK: full-screen views are not available in this build\n", stderr);
}
}  // namespace

MenuResult setupMenu() {
  tellUnavailable();
  return MenuResult::Exit;
}

void runEditor() {
  tellUnavailable();
}

}  // namespace smk
