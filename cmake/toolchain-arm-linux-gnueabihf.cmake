# 32-bit Raspberry Pi OS and Debian armhf (every Pi from the 2 on, and the
# Zero 2, running a 32-bit system).
set(CMAKE_SYSTEM_PROCESSOR arm)
set(ROMBENCH_TRIPLE arm-linux-gnueabihf)
set(ROMBENCH_QEMU_CPU arm)
set(ROMBENCH_DEB_ARCH armhf CACHE STRING "Debian architecture of the package")
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
