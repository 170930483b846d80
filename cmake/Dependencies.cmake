# JUCE comes from Debian's packages; the exact version keeps the framework
# behaviour the tests pin (number formatting, XML layout) stable.
find_package(JUCE 7.0.5 EXACT CONFIG REQUIRED)

# Debian's JUCE is built against the system codecs instead of its bundled copies.
find_package(PkgConfig REQUIRED)
pkg_check_modules(TOVALEN_CODECS REQUIRED IMPORTED_TARGET flac vorbis vorbisenc vorbisfile ogg)
