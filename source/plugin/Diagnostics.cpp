/*
 * Diagnostic output: debug_print formats one line and sends it to standard output and, through
 * write_debugger_output, to the debugger stream; print_build_info uses it to write the build
 * timestamp and every BuildConfig switch, one per line.
 */
#include "plugin/Diagnostics.h"

#include "plugin/BuildConfig.h"

#include <cstdarg>
#include <cstdio>

#if QN_OS_WINDOWS
 #include <windows.h>
#endif

namespace quorvanth
{

void write_debugger_output (const char* text)
{
#if QN_OS_WINDOWS
    OutputDebugStringA (text);
#else
    (void) text;
#endif
}

void debug_print (const char* format, ...)
{
    char line[1024];
    va_list args;
    va_start (args, format);
    // vsnprintf writes at most 1023 characters plus the terminator, so longer text is cut rather
    // than running past line; its return value is not used.
    std::vsnprintf (line, sizeof (line), format, args);
    va_end (args);

    std::fputs (line, stdout);
    // Flushing after each line puts it out at once instead of when the stream's buffer fills.
    std::fflush (stdout);
    write_debugger_output (line);
}

// Two levels so that macro arguments are expanded before # turns them into text: QN_STRINGIFY
// (QN_DEBUG_BREAK()) gives the expansion, such as __builtin_trap(), not the macro name; the
// variadic form lets expansions that contain commas pass through.
#define QN_STRINGIFY_TEXT(...) #__VA_ARGS__
#define QN_STRINGIFY(...) QN_STRINGIFY_TEXT (__VA_ARGS__)

void print_build_info()
{
    debug_print ("[quorvanth::print_build_info]  Build timestamp: %s %s\n", __DATE__, __TIME__);
    debug_print ("[quorvanth::print_build_info]  Context:\n");
    debug_print ("[quorvanth::print_build_info]      QN_OS_WINDOWS = %d\n", QN_OS_WINDOWS);
    debug_print ("[quorvanth::print_build_info]      QN_OS_MACOS = %d\n", QN_OS_MACOS);
    debug_print ("[quorvanth::print_build_info]      QN_OS_LINUX = %d\n", QN_OS_LINUX);
    debug_print ("[quorvanth::print_build_info]      QN_POINTER_BITS = %d\n", QN_POINTER_BITS);
    debug_print ("[quorvanth::print_build_info]      QN_COMPILER_MSVC = %d\n", QN_COMPILER_MSVC);
    debug_print ("[quorvanth::print_build_info]      QN_COMPILER_CLANG = %d\n", QN_COMPILER_CLANG);
    debug_print ("[quorvanth::print_build_info]      QN_COMPILER_GCC = %d\n", QN_COMPILER_GCC);
    debug_print ("[quorvanth::print_build_info]      QN_COMPILER_MINGW = %d\n", QN_COMPILER_MINGW);
    debug_print ("[quorvanth::print_build_info]      QN_ARCH_X64 = %d\n", QN_ARCH_X64);
    debug_print ("[quorvanth::print_build_info]      QN_ARCH_ARM64 = %d\n", QN_ARCH_ARM64);
    debug_print ("[quorvanth::print_build_info]      QN_SIMD = %s\n", QN_SIMD);
    debug_print ("[quorvanth::print_build_info]      QN_DEBUG = %d\n", QN_DEBUG);
    // condition is only a placeholder name, so the printed text shows whether assertions trap or
    // compile down to sizeof.
    debug_print ("[quorvanth::print_build_info]      QN_ASSERT(condition) = %s\n", QN_STRINGIFY (QN_ASSERT (condition)));
    debug_print ("[quorvanth::print_build_info]      QN_DEBUG_BREAK() = %s\n", QN_STRINGIFY (QN_DEBUG_BREAK()));
    debug_print ("[quorvanth::print_build_info]  Features\n");
    debug_print ("[quorvanth::print_build_info]      QN_PROFILER = %d\n", QN_PROFILER);
    debug_print ("[quorvanth::print_build_info]  \n");
}

} // namespace quorvanth
