# A cross build for a Debian architecture: Debian's cross compiler for
# ROMBENCH_TRIPLE and the development packages of ROMBENCH_DEB_ARCH
# (dpkg --add-architecture). The programs and tests run on the build machine
# through qemu-user (qemu-ROMBENCH_QEMU_CPU-static).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${ROMBENCH_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${ROMBENCH_TRIPLE}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${ROMBENCH_TRIPLE})
# Debian's multiarch folders hold the target's libraries; pkg-config reads
# only the target's .pc files.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${ROMBENCH_TRIPLE}/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
find_program(ROMBENCH_QEMU NAMES qemu-${ROMBENCH_QEMU_CPU}-static qemu-${ROMBENCH_QEMU_CPU})
if(ROMBENCH_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ROMBENCH_QEMU})
endif()
