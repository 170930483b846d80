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
// Returns the value before the update. Inline: the vibratos call it per sample.
inline float next (QuadratureLfo& lfo)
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
