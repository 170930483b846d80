# Dependencies of the Windows cross-build (mingw-w64, see
# cmake/toolchains/mingw-w64-x86_64.cmake and scripts/build-windows.sh).

# The framework is the build machine's Debian package: its modules compile for
# any target, and its juceaide helper runs here.
find_package(JUCE 7.0.5 EXACT CONFIG REQUIRED)

# Debian's framework headers switch off the bundled zlib, jpeg and png code
# for every target, so Windows needs static mingw builds of them:
# libz-mingw-w64-dev provides zlib, scripts/build-windows.sh builds the others.
set(TOVALEN_WINDOWS_DEPS "${CMAKE_BINARY_DIR}/deps/prefix" CACHE PATH
    "Prefix holding static mingw builds of libjpeg and libpng")

set(TOVALEN_JPEG_LIBRARY "${TOVALEN_WINDOWS_DEPS}/lib/libjpeg.a")
set(TOVALEN_PNG_LIBRARY "${TOVALEN_WINDOWS_DEPS}/lib/libpng.a")
foreach(required include/jpeglib.h include/jpegint.h include/png.h lib/libjpeg.a lib/libpng.a)
    if(NOT EXISTS "${TOVALEN_WINDOWS_DEPS}/${required}")
        message(FATAL_ERROR "${TOVALEN_WINDOWS_DEPS}/${required} is missing: "
                            "scripts/build-windows.sh builds it")
    endif()
endforeach()
# The static archive; the mingw sysroot also has an import library for a zlib DLL.
find_library(TOVALEN_ZLIB_LIBRARY libz.a REQUIRED)

# The shared code links the system codecs under this name (cmake/Plugin.cmake).
# On Windows they are png, jpeg and zlib, in that order because png needs zlib;
# JUCE's own CMake adds none of them for this target.
add_library(PkgConfig::TOVALEN_CODECS INTERFACE IMPORTED)
set_target_properties(PkgConfig::TOVALEN_CODECS PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${TOVALEN_WINDOWS_DEPS}/include"
    INTERFACE_LINK_LIBRARIES "${TOVALEN_PNG_LIBRARY};${TOVALEN_JPEG_LIBRARY};${TOVALEN_ZLIB_LIBRARY}")

# FLAC and Ogg Vorbis would also come from the system; the plug-in reads no
# audio files, so the Windows build leaves those two codecs out.
add_compile_definitions(JUCE_USE_FLAC=0 JUCE_USE_OGGVORBIS=0)

option(TOVALEN_BUILD_WINDOWS_TESTS "Build the Windows host test (runs under Wine)" OFF)
