# Strict warnings for our own code; the framework's sources are not held to them.
add_library(tovalen_warnings INTERFACE)
target_compile_options(tovalen_warnings INTERFACE -Wall -Wextra -Wshadow -Wno-unused-parameter)

# The engine is ours alone and must stay warning-free.
add_library(tovalen_strict_warnings INTERFACE)
target_link_libraries(tovalen_strict_warnings INTERFACE tovalen_warnings)
target_compile_options(tovalen_strict_warnings INTERFACE -Werror -Wconversion -Wno-sign-conversion -Wdouble-promotion)
