# Cross-build for 64-bit Windows with Debian's mingw-w64 (posix threads for std::thread), linking the C and
# C++ runtimes statically so the executables run without any DLL of ours beside them.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(TARVEL_MINGW_HOST x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${TARVEL_MINGW_HOST}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TARVEL_MINGW_HOST}-g++-posix)
set(CMAKE_RC_COMPILER ${TARVEL_MINGW_HOST}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${TARVEL_MINGW_HOST})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
