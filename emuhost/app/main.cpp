// SMK: host utility of the ROM emulator.
#include "emuhost/core/startup.h"
#include "emuhost/core/view_hooks.h"
#include "emuhost/ui/screen_views.h"
#include "platform/program/program_info.h"
#include "platform/program/standard_files.h"

int main(int argc, char** argv) {
  platform::keepStandardFiles();
  smk::readCommandLine(argc, argv);
  // Ends the run before smkMain starts; a false result from printVersion becomes exit code 1.
  if (smk::versionAsked()) return platform::printVersion("SMK") ? 0 : 1;
  smk::setViews(smk::kScreenViews);
  // If this returns, main runs off its end, which C++ defines as exit code 0.
  smk::smkMain();
}
