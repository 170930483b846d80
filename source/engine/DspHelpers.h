#pragma once

#include <algorithm>
#include <cmath>

namespace tovalen
{

// Weight of slot i in a triangular window centred on m: max(0, 1 - |i - m|).
inline float triangleWeight (float i, float m)
{
    return std::max (0.0f, 1.0f - std::fabs (i - m));
}

inline float millisecondsToSamples (float sampleRate, float milliseconds)
{
    return sampleRate / 1000.0f * milliseconds;
}

// Nearest integer, halves going away from zero. Within the int range the
// dropped fraction v - trunc(v) is exact in float, so comparing it with 0.5
// rounds exactly as std::round does, without the library call.
inline int roundHalfAway (float v)
{
    if (! (v > -2147483648.0f && v < 2147483648.0f))
        return static_cast<int> (std::round (v));
    const int whole = static_cast<int> (v);
    const float rest = v - static_cast<float> (whole);
    if (rest >= 0.5f)
        return whole + 1;
    if (rest <= -0.5f)
        return whole - 1;
    return whole;
}

} // namespace tovalen
