# Strict warnings for our own code; the framework's sources are not held to them.
set(TOVALEN_WARNING_FLAGS -Wall -Wextra -Wshadow -Wno-unused-parameter)
add_library(tovalen_warnings INTERFACE)
target_compile_options(tovalen_warnings INTERFACE ${TOVALEN_WARNING_FLAGS})

# The engine is ours alone and must stay warning-free.
add_library(tovalen_strict_warnings INTERFACE)
target_link_libraries(tovalen_strict_warnings INTERFACE tovalen_warnings)
target_compile_options(tovalen_strict_warnings INTERFACE -Wconversion -Wno-sign-conversion -Wdouble-promotion)
# Warning-free is held under the project's compiler; the sanitized builds use
# Clang, whose warnings differ, and report them without stopping.
if(NOT TOVALEN_SANITIZERS)
    target_compile_options(tovalen_strict_warnings INTERFACE -Werror)
endif()
