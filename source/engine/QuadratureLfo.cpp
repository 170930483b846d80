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
    // Two shears, y -= k x then x += k y_new, which is x' = (1 - k^2) x + k y.
    // Each shear keeps the area exactly, so the amplitude cannot drift; the
    // one-step form with a rounded (1 - k^2) grows by a few percent a minute.
    const float out = lfo.x;
    lfo.y = lfo.y - lfo.k * out;
    lfo.x = out + lfo.k * lfo.y;
    return out;
}

} // namespace tovalen
