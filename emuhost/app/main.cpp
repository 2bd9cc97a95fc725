// SMK: host utility of the ROM emulator.
#include "emuhost/core/startup.h"

int main(int argc, char** argv) {
  smk::smkMain(argc, argv);
}
