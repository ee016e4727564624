# Cross build for 64-bit Windows with Debian's MinGW-w64 compilers
# (g++-mingw-w64-x86-64-posix: the variant with std::thread and friends).
# With Qt, Qt's own qt-cmake loads this file through
# QT_CHAINLOAD_TOOLCHAIN_FILE (scripts/build-windows.sh); without Qt, give it
# as CMAKE_TOOLCHAIN_FILE with -DBUILD_QT=OFF for the cores and their tests.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(mingw_prefix x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${mingw_prefix}-gcc-posix)
set(CMAKE_CXX_COMPILER ${mingw_prefix}-g++-posix)
set(CMAKE_RC_COMPILER ${mingw_prefix}-windres)

# Headers and libraries of the target only; programs of the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${mingw_prefix})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# CTest runs the test programs through Wine. Debian keeps the 64-bit loader
# outside PATH; a wine64 or wine on PATH is taken first.
if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  find_program(WINE64_PROGRAM NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
  if(WINE64_PROGRAM)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${WINE64_PROGRAM})
  endif()
endif()
