#include "engine/Hadamard.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// AVX is chosen at run time, so the plug-in still runs on any x86-64. Not on
// Windows: mingw-w64 does not align the stack for spilled 32-byte vectors.
#if defined(__x86_64__) && defined(__GNUC__) && ! defined(_WIN32)
#define TOVALEN_AVX_PATH 1
#include <immintrin.h>
#endif

namespace tovalen
{

namespace
{
constexpr int channels = 8;

bool oddParity (int v)
{
    bool odd = false;
    for (; v != 0; v &= v - 1)
        odd = ! odd;
    return odd;
}

// The 8-point transform in place: sums and differences of pairs 1, then 2,
// then 4 apart. Written out so that the eight values stay in registers;
// works on floats and on vectors alike.
template <typename V, typename Add, typename Sub>
inline void walshHadamard8 (V* x, Add add, Sub sub)
{
    const V a0 = add (x[0], x[1]), a1 = sub (x[0], x[1]);
    const V a2 = add (x[2], x[3]), a3 = sub (x[2], x[3]);
    const V a4 = add (x[4], x[5]), a5 = sub (x[4], x[5]);
    const V a6 = add (x[6], x[7]), a7 = sub (x[6], x[7]);

    const V b0 = add (a0, a2), b2 = sub (a0, a2);
    const V b1 = add (a1, a3), b3 = sub (a1, a3);
    const V b4 = add (a4, a6), b6 = sub (a4, a6);
    const V b5 = add (a5, a7), b7 = sub (a5, a7);

    x[0] = add (b0, b4);
    x[4] = sub (b0, b4);
    x[1] = add (b1, b5);
    x[5] = sub (b1, b5);
    x[2] = add (b2, b6);
    x[6] = sub (b2, b6);
    x[3] = add (b3, b7);
    x[7] = sub (b3, b7);
}

void hadamard8Frames (const float* const* in, float* const* out, int from, int to)
{
    for (int t = from; t < to; ++t)
    {
        float x[channels];
        for (int j = 0; j < channels; ++j)
            x[j] = hadamardNorm * in[j][t];
        walshHadamard8 (x, [] (float a, float b) { return a + b; }, [] (float a, float b) { return a - b; });
        for (int k = 0; k < channels; ++k)
            out[k][t] = x[k];
    }
}
} // namespace

void hadamard8Sse2 (const float* const* in, float* const* out, int n)
{
    int t = 0;
#if defined(__SSE2__)
    // The same operations lane by lane as the frame loop below, so the two
    // give the same bits and the tail may take either.
    const __m128 norm = _mm_set1_ps (hadamardNorm);
    for (; t + 4 <= n; t += 4)
    {
        __m128 x[channels];
        for (int j = 0; j < channels; ++j)
            x[j] = _mm_mul_ps (norm, _mm_loadu_ps (in[j] + t));
        walshHadamard8 (x, [] (__m128 a, __m128 b) { return _mm_add_ps (a, b); },
                        [] (__m128 a, __m128 b) { return _mm_sub_ps (a, b); });
        for (int k = 0; k < channels; ++k)
            _mm_storeu_ps (out[k] + t, x[k]);
    }
#endif
    hadamard8Frames (in, out, t, n);
}

#if defined(TOVALEN_AVX_PATH)
namespace
{
// Eight frames to a vector, the transform spelled out (helpers without the
// AVX target could not be inlined here); the rest of the frames go the SSE2 way.
__attribute__ ((target ("avx"))) void hadamard8Avx256 (const float* const* in, float* const* out, int n)
{
    const __m256 norm = _mm256_set1_ps (hadamardNorm);
    int t = 0;
    for (; t + 8 <= n; t += 8)
    {
        const __m256 x0 = _mm256_mul_ps (norm, _mm256_loadu_ps (in[0] + t));
        const __m256 x1 = _mm256_mul_ps (norm, _mm256_loadu_ps (in[1] + t));
        const __m256 x2 = _mm256_mul_ps (norm, _mm256_loadu_ps (in[2] + t));
        const __m256 x3 = _mm256_mul_ps (norm, _mm256_loadu_ps (in[3] + t));
        const __m256 x4 = _mm256_mul_ps (norm, _mm256_loadu_ps (in[4] + t));
        const __m256 x5 = _mm256_mul_ps (norm, _mm256_loadu_ps (in[5] + t));
        const __m256 x6 = _mm256_mul_ps (norm, _mm256_loadu_ps (in[6] + t));
        const __m256 x7 = _mm256_mul_ps (norm, _mm256_loadu_ps (in[7] + t));

        const __m256 a0 = _mm256_add_ps (x0, x1), a1 = _mm256_sub_ps (x0, x1);
        const __m256 a2 = _mm256_add_ps (x2, x3), a3 = _mm256_sub_ps (x2, x3);
        const __m256 a4 = _mm256_add_ps (x4, x5), a5 = _mm256_sub_ps (x4, x5);
        const __m256 a6 = _mm256_add_ps (x6, x7), a7 = _mm256_sub_ps (x6, x7);

        const __m256 b0 = _mm256_add_ps (a0, a2), b2 = _mm256_sub_ps (a0, a2);
        const __m256 b1 = _mm256_add_ps (a1, a3), b3 = _mm256_sub_ps (a1, a3);
        const __m256 b4 = _mm256_add_ps (a4, a6), b6 = _mm256_sub_ps (a4, a6);
        const __m256 b5 = _mm256_add_ps (a5, a7), b7 = _mm256_sub_ps (a5, a7);

        _mm256_storeu_ps (out[0] + t, _mm256_add_ps (b0, b4));
        _mm256_storeu_ps (out[4] + t, _mm256_sub_ps (b0, b4));
        _mm256_storeu_ps (out[1] + t, _mm256_add_ps (b1, b5));
        _mm256_storeu_ps (out[5] + t, _mm256_sub_ps (b1, b5));
        _mm256_storeu_ps (out[2] + t, _mm256_add_ps (b2, b6));
        _mm256_storeu_ps (out[6] + t, _mm256_sub_ps (b2, b6));
        _mm256_storeu_ps (out[3] + t, _mm256_add_ps (b3, b7));
        _mm256_storeu_ps (out[7] + t, _mm256_sub_ps (b3, b7));
    }
    // Leaves the upper halves clean for the SSE2 code that follows.
    _mm256_zeroupper();
    if (t < n)
    {
        const float* restIn[channels];
        float* restOut[channels];
        for (int j = 0; j < channels; ++j)
        {
            restIn[j] = in[j] + t;
            restOut[j] = out[j] + t;
        }
        hadamard8Sse2 (restIn, restOut, n - t);
    }
}

bool processorHasAvx()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx");
}

const bool hasAvx = processorHasAvx();
} // namespace
#endif

bool hadamard8Avx (const float* const* in, float* const* out, int n)
{
#if defined(TOVALEN_AVX_PATH)
    if (hasAvx)
    {
        hadamard8Avx256 (in, out, n);
        return true;
    }
#endif
    (void) in;
    (void) out;
    (void) n;
    return false;
}

void hadamard8 (const float* const* in, float* const* out, int n)
{
    if (! hadamard8Avx (in, out, n))
        hadamard8Sse2 (in, out, n);
}

void hadamard8Plain (const float* const* in, float* const* out, int n)
{
    for (int t = 0; t < n; ++t)
        for (int k = 0; k < channels; ++k)
        {
            float y = 0.0f;
            for (int j = 0; j < channels; ++j)
                y += (oddParity (j & k) ? -hadamardNorm : hadamardNorm) * in[j][t];
            out[k][t] = y;
        }
}

} // namespace tovalen
