# Cross-compiling for 64-bit Windows with Debian's mingw-w64 (the POSIX
# thread model, for std::mutex; winpthread is linked statically).  Use:
#   T=$PWD/build-win/tcl/tcl8.6.13
#   cmake -S . -B build-win/kelto86 \
#       -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
#       -DTCL_INCLUDE_PATH=$T/include -DTCL_STUB_LIBRARY=$T/lib/libtclstub86.a
# (the tclsh is then $T/bin/tclsh86.exe), or -DKELTO_TCL_PREFIX=$T.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(KELTO_MINGW_TRIPLE x86_64-w64-mingw32)
# Debian installs the compilers of each thread model under a suffix; the
# unsuffixed names follow the alternatives, which may point at either.
find_program(CMAKE_C_COMPILER NAMES ${KELTO_MINGW_TRIPLE}-gcc-posix
    ${KELTO_MINGW_TRIPLE}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${KELTO_MINGW_TRIPLE}-g++-posix
    ${KELTO_MINGW_TRIPLE}-g++ REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${KELTO_MINGW_TRIPLE}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${KELTO_MINGW_TRIPLE})

# Headers, libraries and packages come from the target's root only (Tcl
# is named by its cache variables); programs run on the build machine.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Windows programs built here (tests, tools) run under Wine, in the code
# page that KELTO_WIN_CODEPAGE names when they run.
set(CMAKE_CROSSCOMPILING_EMULATOR
    ${CMAKE_CURRENT_LIST_DIR}/../scripts/win-wine.sh)
