#pragma once

namespace quorvanth
{

// Formats one diagnostic line printf-style into a 1024-byte buffer (longer
// text is cut) and writes it to standard output and the debugger output.
// Every format begins with "[qualified::name]  " and ends with a line feed.
void debug_print (const char* format, ...)
#if defined(__GNUC__)
    __attribute__ ((format (printf, 1, 2)))
#endif
    ;

// The platform's debugger output stream (OutputDebugStringA on Windows).
// Linux has no such stream, so there the text goes nowhere else.
void write_debugger_output (const char* text);

// Writes the build information block: timestamp, compile-time switches, features.
void print_build_info();

} // namespace quorvanth
