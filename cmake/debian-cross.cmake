# A cross build for a Debian architecture: Debian's cross compiler for
# ROMBENCH_TRIPLE and the development packages of ROMBENCH_DEB_ARCH
# (dpkg --add-architecture). The programs and tests run on the build machine
# through qemu-user (qemu-ROMBENCH_QEMU_CPU-static).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${ROMBENCH_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${ROMBENCH_TRIPLE}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${ROMBENCH_TRIPLE})
# Debian's multiarch folders hold the target's libraries; pkg-config reads
# only the target's .pc files. libftdi1-dev does not install beside the
# host's: scripts/setup-deps.sh --arm unpacks the target's into a cache of
# its own (ROMBENCH_CROSS_CACHE/ARCH, default ~/.cache/rombench-cross/ARCH).
if(DEFINED ENV{ROMBENCH_CROSS_CACHE})
  set(rombench_cross_cache $ENV{ROMBENCH_CROSS_CACHE})
elseif(DEFINED ENV{XDG_CACHE_HOME})
  set(rombench_cross_cache $ENV{XDG_CACHE_HOME}/rombench-cross)
else()
  set(rombench_cross_cache $ENV{HOME}/.cache/rombench-cross)
endif()
set(ROMBENCH_CROSS_DEV ${rombench_cross_cache}/${ROMBENCH_DEB_ARCH} CACHE PATH
    "Development files unpacked for the target (libftdi1-dev)")
set(ENV{PKG_CONFIG_LIBDIR}
    ${ROMBENCH_CROSS_DEV}/usr/lib/${ROMBENCH_TRIPLE}/pkgconfig:/usr/lib/${ROMBENCH_TRIPLE}/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
find_program(ROMBENCH_QEMU NAMES qemu-${ROMBENCH_QEMU_CPU}-static qemu-${ROMBENCH_QEMU_CPU})
if(ROMBENCH_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ROMBENCH_QEMU})
endif()
