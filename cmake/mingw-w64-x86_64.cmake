# Cross-compiles tabrin.exe for 64-bit Windows on Debian with mingw-w64
# (packages g++-mingw-w64-x86-64-posix and mingw-w64). The posix thread
# model gives std::thread and std::mutex, which GoogleTest uses.
#
# The program and the tests are linked statically, so tabrin.exe needs no
# DLL beyond Windows' own: check with
#   x86_64-w64-mingw32-objdump -p tabrin.exe | grep 'DLL Name'
# Test programs run under Wine when it is there (Debian's wine64).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TABRIN_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TABRIN_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TABRIN_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${TABRIN_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${TABRIN_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
# GCC 12 at -O2 and above reports overlaps in std::string's inlined memcpy
# that cannot happen (GCC bug 105329): with warnings as errors, that
# false alarm would stop the optimised build.
set(CMAKE_CXX_FLAGS_INIT "-Wno-restrict")

if(EXISTS /usr/lib/wine/wine64)
  set(CMAKE_CROSSCOMPILING_EMULATOR /usr/lib/wine/wine64)
endif()
