#include "engine/Hadamard.h"

#if defined(__SSE2__)
#include <emmintrin.h>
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

// Sum and difference in place; three rounds of these over pairs 1, 2 and 4
// apart are the 8-point transform. Works on floats and on vectors alike.
template <typename V, typename Add, typename Sub>
inline void walshHadamard8 (V* x, Add add, Sub sub)
{
    for (int half = 1; half < channels; half *= 2)
        for (int base = 0; base < channels; base += 2 * half)
            for (int j = base; j < base + half; ++j)
            {
                const V a = x[j];
                const V b = x[j + half];
                x[j] = add (a, b);
                x[j + half] = sub (a, b);
            }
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

void hadamard8 (const float* const* in, float* const* out, int n)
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
