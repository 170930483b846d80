#pragma once

#include <algorithm>
#include <cmath>

namespace tovalen
{

// Linear glide towards a target; every gain and time change in the engine
// goes through one so that nothing clicks.
struct LinearRamp
{
    float target = 0.0f;
    float current = 0.0f;
    float step = 0.0f;
    int remaining = 0;
    bool initialised = false;
};

// Defined here so that the per-sample loops of the engine inline them.

// True when a and b differ by no more than one float epsilon relative to the
// larger of the two (signed), or by less than the smallest normal float.
inline bool approximatelyEqual (float a, float b)
{
    const float difference = std::fabs (a - b);
    return difference <= std::max (a, b) * 1.1920929e-07f || difference < 1.1754944e-38f;
}

// The first call on a fresh ramp jumps to v; later calls glide over `length` samples
// unless v is approximately the current target, which keeps a running ramp going.
inline void setTarget (LinearRamp& ramp, float v, int length)
{
    if (! ramp.initialised)
    {
        ramp.current = v;
        ramp.initialised = true;
    }

    if (approximatelyEqual (v, ramp.target))
        return;

    ramp.target = v;
    if (length <= 0)
    {
        // A zero-length glide is a jump; dividing by it would poison the ramp.
        ramp.current = v;
        ramp.step = 0.0f;
        ramp.remaining = 0;
        return;
    }
    ramp.remaining = length;
    ramp.step = (v - ramp.current) / static_cast<float> (length);
}

inline float next (LinearRamp& ramp)
{
    if (ramp.remaining >= 1)
    {
        const float value = ramp.current + ramp.step;
        ramp.current = value;
        if (--ramp.remaining == 0)
            ramp.current = ramp.target;
        return value;
    }
    ramp.current = ramp.target;
    return ramp.target;
}

// Puts the ramp at rest on v at once (it counts as initialised from then on).
inline void resetTo (LinearRamp& ramp, float v)
{
    ramp.target = v;
    ramp.current = v;
    ramp.step = 0.0f;
    ramp.remaining = 0;
    ramp.initialised = true;
}

} // namespace tovalen
