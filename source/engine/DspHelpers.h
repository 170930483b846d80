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

// Brings a position into [0, length) by repeated adding or subtracting of length.
inline int wrapIndex (int position, int length)
{
    while (position >= length)
        position -= length;
    while (position < 0)
        position += length;
    return position;
}

inline float wrapPosition (float position, float length)
{
    while (position >= length)
        position -= length;
    while (position < 0.0f)
        position += length;
    return position;
}

inline float millisecondsToSamples (float sampleRate, float milliseconds)
{
    return sampleRate / 1000.0f * milliseconds;
}

// Nearest integer, halves going away from zero.
inline int roundHalfAway (float v)
{
    return static_cast<int> (std::round (v));
}

} // namespace tovalen
