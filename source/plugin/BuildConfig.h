/*
 * Maps the compiler's predefined macros to QN_ switches that are always defined, as 0 or 1 or, for
 * QN_SIMD, a name, so code tests them with #if rather than #ifdef; it also defines an assertion
 * that traps only in builds without NDEBUG.
 */
#pragma once

// Compile-time switches of the build, reported at start-up so that a log
// from a user's machine tells which binary produced it.

#if defined(_WIN32)
 #define QN_OS_WINDOWS 1
#else
 #define QN_OS_WINDOWS 0
#endif
#if defined(__APPLE__)
 #define QN_OS_MACOS 1
#else
 #define QN_OS_MACOS 0
#endif
#if defined(__linux__)
 #define QN_OS_LINUX 1
#else
 #define QN_OS_LINUX 0
#endif
#define QN_POINTER_BITS (static_cast<int> (sizeof (void*) * 8))

#if defined(_MSC_VER) && ! defined(__clang__)
 // clang-cl also defines _MSC_VER, so it counts as Clang here, not as MSVC.
 #define QN_COMPILER_MSVC 1
#else
 #define QN_COMPILER_MSVC 0
#endif
#if defined(__clang__)
 #define QN_COMPILER_CLANG 1
#else
 #define QN_COMPILER_CLANG 0
#endif
#if defined(__GNUC__) && ! defined(__clang__)
 #define QN_COMPILER_GCC 1
#else
 #define QN_COMPILER_GCC 0
#endif
#if defined(__MINGW32__)
 #define QN_COMPILER_MINGW 1
#else
 #define QN_COMPILER_MINGW 0
#endif

#if defined(__x86_64__) || defined(_M_X64)
 #define QN_ARCH_X64 1
#else
 #define QN_ARCH_X64 0
#endif
#if defined(__aarch64__) || defined(_M_ARM64)
 #define QN_ARCH_ARM64 1
#else
 #define QN_ARCH_ARM64 0
#endif

#if defined(__AVX2__)
 #define QN_SIMD "AVX2"
#elif defined(__SSE2__) || defined(_M_X64)
 // MSVC does not define __SSE2__, so an x64 target, where SSE2 is always present, reports SSE2.
 #define QN_SIMD "SSE2"
#elif defined(__ARM_NEON)
 #define QN_SIMD "NEON"
#else
 #define QN_SIMD "none"
#endif

#if defined(NDEBUG)
 #define QN_DEBUG 0
#else
 #define QN_DEBUG 1
#endif

#if QN_COMPILER_MSVC
 #define QN_DEBUG_BREAK() __debugbreak()
#else
 #define QN_DEBUG_BREAK() __builtin_trap()
#endif

#if QN_DEBUG
 #define QN_ASSERT(condition) do { if (! (condition)) QN_DEBUG_BREAK(); } while (false)
#else
 // sizeof leaves the condition unevaluated yet compiled, so release builds still require a valid
 // expression but never run it.
 #define QN_ASSERT(condition) do { (void) sizeof (condition); } while (false)
#endif

#ifndef QN_PROFILER
 #define QN_PROFILER 0
#endif
