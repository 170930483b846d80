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
