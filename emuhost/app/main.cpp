// SMK: host utility of the ROM emulator.
#include "emuhost/core/startup.h"
#include "emuhost/core/views.h"
#include "emuhost/ui/views.h"

int main(int argc, char** argv) {
  smk::setViews(smk::kScreenViews);
  smk::smkMain(argc, argv);
}
