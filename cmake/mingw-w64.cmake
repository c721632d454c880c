# Cross-build for 64-bit Windows with Debian's MinGW-w64 (posix thread model, for std::thread).
# ORVEL_WINDOWS_PREFIX names the folder that holds the static Windows libraries (scripts/build-windows).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(triple x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${triple}-g++-posix)
set(CMAKE_RC_COMPILER ${triple}-windres)
set(CMAKE_AR ${triple}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${triple}-gcc-ranlib-posix CACHE FILEPATH "")

# try_compile runs this file again in a fresh project; hand the prefix on.
if(NOT ORVEL_WINDOWS_PREFIX AND DEFINED ENV{ORVEL_WINDOWS_PREFIX})
  set(ORVEL_WINDOWS_PREFIX "$ENV{ORVEL_WINDOWS_PREFIX}")
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ORVEL_WINDOWS_PREFIX)

set(CMAKE_FIND_ROOT_PATH /usr/${triple})
if(ORVEL_WINDOWS_PREFIX)
  list(APPEND CMAKE_FIND_ROOT_PATH "${ORVEL_WINDOWS_PREFIX}")
  list(APPEND CMAKE_PREFIX_PATH "${ORVEL_WINDOWS_PREFIX}")
  set(ENV{PKG_CONFIG_LIBDIR} "${ORVEL_WINDOWS_PREFIX}/lib/pkgconfig:/usr/${triple}/lib/pkgconfig")
  set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Everything static: the program must need no DLL beyond Windows' own. Import libraries
# (.dll.a) would pull in DLLs and clash with the static pthread.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

set(CMAKE_CROSSCOMPILING_EMULATOR wine)
