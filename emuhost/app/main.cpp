// SMK: host utility of the ROM emulator.
#include "emuhost/core/startup.h"
#include "emuhost/core/view_hooks.h"
#include "emuhost/ui/screen_views.h"
#include "platform/program/program_info.h"

int main(int argc, char** argv) {
  smk::readCommandLine(argc, argv);
  if (smk::versionAsked()) return platform::printVersion("SMK") ? 0 : 1;
  smk::setViews(smk::kScreenViews);
  smk::smkMain();
}
