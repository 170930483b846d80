# Cross-compiles for 64-bit Windows with Debian's mingw-w64 (g++-mingw-w64-x86-64).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TOVALEN_MINGW_TRIPLE x86_64-w64-mingw32)

# The -posix flavour implements std::thread and std::mutex; the -win32 one has neither.
set(CMAKE_C_COMPILER ${TOVALEN_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TOVALEN_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${TOVALEN_MINGW_TRIPLE}-windres)

# Libraries and headers come from the mingw sysroot only, never from the build
# machine; programs (juceaide, pkg-config) run on the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${TOVALEN_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# JUCE's CMake package is the build machine's (its juceaide runs here), so
# packages are looked up on both sides.
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
if(NOT DEFINED JUCE_DIR)
    set(JUCE_DIR /usr/lib/x86_64-linux-gnu/cmake/JUCE-7.0.5)
endif()

# The binaries must run on a bare Windows: the compiler's own runtimes
# (libstdc++, libgcc, winpthread) are linked in, not shipped as DLLs.
set(TOVALEN_MINGW_STATIC_RUNTIME "-static -static-libgcc -static-libstdc++")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${TOVALEN_MINGW_STATIC_RUNTIME}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${TOVALEN_MINGW_STATIC_RUNTIME}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${TOVALEN_MINGW_STATIC_RUNTIME}")

