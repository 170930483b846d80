#include "engine/QuadratureLfo.h"

#include <cmath>

namespace tovalen
{

void init (QuadratureLfo& lfo, float frequency, float sampleRate)
{
    lfo.x = 0.0f;
    lfo.y = 1.0f;
    lfo.k = 2.0f * std::sin (3.1415927f * frequency / sampleRate);
}

float next (QuadratureLfo& lfo)
{
    const float out = lfo.x;
    const float y = lfo.y;
    lfo.y = y - lfo.k * out;
    lfo.x = (1.0f - lfo.k * lfo.k) * out + lfo.k * y;
    return out;
}

} // namespace tovalen
