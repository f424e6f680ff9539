# Cross-compiling for 64-bit Windows with Debian's mingw-w64 (the win32
# thread model, so nothing links libwinpthread).  Use:
#   cmake -S . -B build-win/kelto86 \
#       -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
#       -DTCL_ROOT=build-win/tcl/tcl8.6.13
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(KELTO_MINGW_TRIPLE x86_64-w64-mingw32)
# Debian installs the compilers of each thread model under a suffix; the
# unsuffixed names follow the alternatives, which may point at either.
find_program(CMAKE_C_COMPILER NAMES ${KELTO_MINGW_TRIPLE}-gcc-win32
    ${KELTO_MINGW_TRIPLE}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${KELTO_MINGW_TRIPLE}-g++-win32
    ${KELTO_MINGW_TRIPLE}-g++ REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${KELTO_MINGW_TRIPLE}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${KELTO_MINGW_TRIPLE})

# Headers and libraries come from the target's root (and from the paths
# given, such as the cross-built Tcl); programs run on the build machine.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# Windows programs built here run under Wine.
find_program(KELTO_WINE NAMES wine)
if(KELTO_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${KELTO_WINE})
endif()
