# Cross build for 64-bit ARM Linux with Debian's cross compiler (g++-aarch64-linux-gnu) against
# Debian's arm64 libraries installed beside the native ones (multiarch: libsdl2-dev:arm64, ...).
#   cmake -S . -B build/arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
# scripts/build-arm64 installs what it needs and does this.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(BRUSK_CROSS_TRIPLE aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${BRUSK_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${BRUSK_CROSS_TRIPLE}-g++)

# Debian's cross compiler already searches the multiarch folders (/usr/include/aarch64-linux-gnu,
# /usr/lib/aarch64-linux-gnu); CMake's own searches are kept to the arm64 files there and in the
# toolchain's folder, never the build machine's libraries.
set(CMAKE_LIBRARY_ARCHITECTURE ${BRUSK_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH /usr/${BRUSK_CROSS_TRIPLE} /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_IGNORE_PATH /usr/lib/x86_64-linux-gnu /usr/lib/x86_64-linux-gnu/cmake /lib/x86_64-linux-gnu)

# pkg-config reads the arm64 .pc files only (the architecture-independent ones live in /usr/share).
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${BRUSK_CROSS_TRIPLE}/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

# Test discovery and CTest run the arm64 programs under qemu's user-mode emulation. The loader
# and C library are libc6:arm64's (/lib/ld-linux-aarch64.so.1, a dependency of every -dev package
# above), the one the other arm64 libraries were built with, so no -L prefix is given: the cross
# toolchain's own copy in /usr/aarch64-linux-gnu may be a different build of the same version.
find_program(BRUSK_QEMU_AARCH64 qemu-aarch64)
if(BRUSK_QEMU_AARCH64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${BRUSK_QEMU_AARCH64})
endif()
