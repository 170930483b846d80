#pragma once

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

// True when a and b differ by no more than one float epsilon relative to the
// larger of the two (signed), or by less than the smallest normal float.
bool approximatelyEqual (float a, float b);

// The first call on a fresh ramp jumps to v; later calls glide over `length` samples
// unless v is approximately the current target, which keeps a running ramp going.
void setTarget (LinearRamp& ramp, float v, int length);
float next (LinearRamp& ramp);
// Puts the ramp at rest on v at once (it counts as initialised from then on).
void resetTo (LinearRamp& ramp, float v);

} // namespace tovalen
