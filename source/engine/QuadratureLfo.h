#pragma once

namespace tovalen
{

// Magic-circle sine oscillator: x follows sin(2 pi f t / fs) from 0 upwards
// with an amplitude that never drifts.
struct QuadratureLfo
{
    float x = 0.0f;
    float y = 1.0f;
    float k = 0.0f;
};

void init (QuadratureLfo& lfo, float frequency, float sampleRate);
// Returns the value before the update.
float next (QuadratureLfo& lfo);

} // namespace tovalen
