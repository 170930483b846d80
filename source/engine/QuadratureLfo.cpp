/*
 * Sets the starting state and step size of the oscillator that `next` advances.
 */
#include "engine/QuadratureLfo.h"

#include <cmath>

namespace tovalen
{

void init (QuadratureLfo& lfo, float frequency, float sampleRate)
{
    // Starting at x = 0, y = 1 makes the first output 0, rising when k is positive.
    lfo.x = 0.0f;
    lfo.y = 1.0f;
    // With k = 2 sin(theta / 2), each call of `next` turns the state by theta = 2 pi f / fs.
    lfo.k = 2.0f * std::sin (3.1415927f * frequency / sampleRate);
}

} // namespace tovalen
