#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace tovalen::render
{

// Magnitudes in dBFS (a full-scale sine reads 0 dB) of a frame after a Hann
// window; the frame length must be a power of two. Returns length / 2 + 1 bins.
std::vector<float> magnitudeSpectrum (const std::vector<float>& frame);

// Collects, while a render streams by, only the analysis frames the picture
// needs (one per pixel column, centred on it), so memory stays bounded
// however long the render is. Signals are mixed to mono.
class SpectrogramFrames
{
public:
    static constexpr int frameLength = 2048;

    SpectrogramFrames (long long totalLength, int columns);

    void add (const float* left, const float* right, int count, long long position);

    int getNumColumns() const { return static_cast<int> (frames.size()); }
    const std::vector<float>& frame (int column) const { return frames[static_cast<size_t> (column)]; }

private:
    std::vector<long long> starts;
    std::vector<std::vector<float>> frames;
};

constexpr int spectrogramPanelWidth = 640;

// Two spectrograms side by side, input on the left, output on the right, on
// the same time axis and a logarithmic frequency axis.
juce::Image drawSpectrograms (const SpectrogramFrames& input, const SpectrogramFrames& output, double sampleRate,
                              long long totalLength);

// Writes the picture as PNG through a temporary file; throws RenderError.
void writeSpectrogramPng (const juce::Image&, const juce::File& target);

} // namespace tovalen::render
