# Sanitized builds: the test command's sanitizer pass (AddressSanitizer with
# UndefinedBehaviorSanitizer, plus the fuzz targets) and the on-demand thread
# stress test. The flags go on every target, the framework modules included,
# so the tests and the fuzz targets share one sanitized build of them.
set(TOVALEN_SANITIZERS "" CACHE STRING "Sanitizers for every target, e.g. address,undefined or thread (empty: none)")
option(TOVALEN_FUZZ "Build the libFuzzer targets (Clang only)" OFF)

if(TOVALEN_SANITIZERS)
    # Frame pointers and line tables make the reports readable; UBSan stays
    # recoverable so its suppressions file works, and the run's options make
    # any report that is not suppressed fatal.
    add_compile_options(-fsanitize=${TOVALEN_SANITIZERS} -fno-omit-frame-pointer
                        $<IF:$<CXX_COMPILER_ID:Clang>,-gline-tables-only,-g1>)
    add_link_options(-fsanitize=${TOVALEN_SANITIZERS})
endif()

if(TOVALEN_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "TOVALEN_FUZZ needs Clang's libFuzzer (configure with CXX=clang++)")
    endif()
    # Coverage feedback from everything the inputs reach, the framework's
    # parsers and decoders included; only the fuzz targets link libFuzzer's
    # main, and the sanitizer runtime serves the hooks in every other program.
    add_compile_options(-fsanitize=fuzzer-no-link)
endif()
