/*
 * Glides a ramp in equal steps: setTarget sets the step and sample count, next advances one sample
 * and ends exactly on the target, and resetTo stops it on a value at once.
 */
#include "engine/LinearRamp.h"

#include <algorithm>
#include <cmath>

namespace tovalen
{

bool approximatelyEqual (float a, float b)
{
    const float difference = std::fabs (a - b);
    return difference <= std::max (a, b) * 1.1920929e-07f || difference < 1.1754944e-38f;
}

void setTarget (LinearRamp& ramp, float v, int length)
{
    if (! ramp.initialised)
    {
        ramp.current = v;
        ramp.initialised = true;
    }

    // Compared with the target, not current, so sending the same target mid-glide keeps that glide
    // running.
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
    // From 0 to 1 over 4 samples: step 0.25, so next returns 0.25, 0.5, 0.75, 1.
    ramp.step = (v - ramp.current) / static_cast<float> (length);
}

float next (LinearRamp& ramp)
{
    if (ramp.remaining >= 1)
    {
        const float value = ramp.current + ramp.step;
        ramp.current = value;
        // On the last step current snaps to the target, so rounding in the summed steps cannot
        // leave the ramp resting short of it.
        if (--ramp.remaining == 0)
            ramp.current = ramp.target;
        return value;
    }
    ramp.current = ramp.target;
    return ramp.target;
}

void resetTo (LinearRamp& ramp, float v)
{
    ramp.target = v;
    ramp.current = v;
    ramp.step = 0.0f;
    ramp.remaining = 0;
    ramp.initialised = true;
}

} // namespace tovalen
