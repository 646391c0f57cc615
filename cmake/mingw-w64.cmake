# Cross-compiles for 64-bit Windows with Debian's MinGW-w64 (POSIX thread model, for std::thread).
# KAVRO_WINDOWS_DEPS names the folder of the libraries built for Windows (scripts/build-windows).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

# Passed on to try_compile projects, which do not see the cache.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES KAVRO_WINDOWS_DEPS)
if(NOT KAVRO_WINDOWS_DEPS AND DEFINED ENV{KAVRO_WINDOWS_DEPS})
  set(KAVRO_WINDOWS_DEPS $ENV{KAVRO_WINDOWS_DEPS})
endif()

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 ${KAVRO_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# One folder that runs as it is: no MinGW runtime DLLs beside the programs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
