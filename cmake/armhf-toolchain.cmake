# Cross build for the target: Linux on ARMv7-A, hard-float ABI, NEON, with Debian's
# arm-linux-gnueabihf toolchain and the armhf (multiarch) development packages installed
# beside the native ones (scripts/install-cross.sh). Test programs run under qemu-user.
#
#   cmake -S . -B build/armhf -DCMAKE_TOOLCHAIN_FILE=cmake/armhf-toolchain.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR armv7)

set(VANTREL_CROSS_TRIPLET arm-linux-gnueabihf)
set(CMAKE_C_COMPILER ${VANTREL_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${VANTREL_CROSS_TRIPLET}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${VANTREL_CROSS_TRIPLET})

set(CMAKE_C_FLAGS_INIT "-march=armv7-a -mfpu=neon -mfloat-abi=hard")
set(CMAKE_CXX_FLAGS_INIT "-march=armv7-a -mfpu=neon -mfloat-abi=hard")

# The armhf libraries and their CMake package files are in the multiarch folders of the build
# machine (/usr/lib/arm-linux-gnueabihf, /usr/include/arm-linux-gnueabihf, /usr/include), the
# cross C library in /usr/arm-linux-gnueabihf. Programs (pkg-config, the build tools) are the
# build machine's own.
set(CMAKE_FIND_ROOT_PATH /usr/${VANTREL_CROSS_TRIPLET} /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Never pick up a library of the build machine.
set(CMAKE_IGNORE_PATH /usr/lib/x86_64-linux-gnu /lib/x86_64-linux-gnu
  /usr/lib/x86_64-linux-gnu/cmake /usr/lib/x86_64-linux-gnu/pkgconfig)
# pkg-config reads only the armhf .pc files (and the architecture-independent ones).
set(ENV{PKG_CONFIG_LIBDIR}
  /usr/lib/${VANTREL_CROSS_TRIPLET}/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

# ctest and GoogleTest's test discovery run the armhf programs under qemu-user. They load the
# multiarch armhf run-time (/lib/ld-linux-armhf.so.3, /lib/arm-linux-gnueabihf), the same one
# that the armhf libraries beside it were built for: hence the prefix "/" and not the cross
# toolchain's /usr/arm-linux-gnueabihf. Debian 12 ships a different glibc build there
# (libc6-armhf-cross 2.36-8cross1 against libc6:armhf 2.36-9+deb12u*); that loader with the
# multiarch libc.so.6 crashes the first time a program starts a thread.
find_program(VANTREL_QEMU_ARM NAMES qemu-arm qemu-arm-static REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${VANTREL_QEMU_ARM} -L /)
