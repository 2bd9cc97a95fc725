# 64-bit Raspberry Pi OS and Debian arm64 (Pi 3, 4, 5, Zero 2).
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(ROMBENCH_TRIPLE aarch64-linux-gnu)
set(ROMBENCH_QEMU_CPU aarch64)
set(ROMBENCH_DEB_ARCH arm64 CACHE STRING "Debian architecture of the package")
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
