/*
 * Draws the input and output spectra over time side by side and writes the picture as a PNG. A
 * SpectrogramFrames built from the total length and a column count fixes one frame per pixel
 * column, centred on that column's share of the signal. add is then fed blocks at their running
 * sample position and copies a mono mix into every frame the block overlaps. drawSpectrograms
 * turns each frame into a Hann-windowed dB spectrum, maps it onto a logarithmic frequency axis and
 * colours it by level. writeSpectrogramPng then writes the image through a temporary file.
 */
#include "Spectrogram.h"

#include "RenderOptions.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>

namespace tovalen::render
{

namespace
{
// Each frame is transformed whole, so the transform size is the frame length and must be a power
// of two.
constexpr int fftSize = SpectrogramFrames::frameLength;
constexpr int panelWidth = spectrogramPanelWidth;
constexpr int panelHeight = 360;
constexpr int margin = 40;
// Levels are clamped at -100 dB, which is also the darkest end of the colour scale.
constexpr float floorDb = -100.0f;
constexpr double lowestFrequency = 30.0;

// Dark blue through magenta and orange to pale yellow, by level.
juce::Colour levelColour (float db)
{
    // The level is mapped onto 0..1 across the stops. For example, -50 dB gives x 0.5 and position
    // 2.5, which blends halfway between stops 2 and 3.
    const float x = juce::jlimit (0.0f, 1.0f, (db - floorDb) / -floorDb);
    const juce::Colour stops[] = { juce::Colour (0xff000004), juce::Colour (0xff3b0f70), juce::Colour (0xff8c2981),
                                   juce::Colour (0xffde4968), juce::Colour (0xfffe9f6d), juce::Colour (0xfffcfdbf) };
    constexpr int last = static_cast<int> (std::size (stops)) - 1;
    const float position = x * static_cast<float> (last);
    // At the top level, position equals last, so i is held at last-1 with a fraction of 1, giving
    // exactly the final stop.
    const int i = juce::jmin (last - 1, static_cast<int> (position));
    return stops[i].interpolatedWith (stops[i + 1], position - static_cast<float> (i));
}

void drawPanel (juce::Graphics& g, juce::Rectangle<int> area, const SpectrogramFrames& signal, long long totalLength,
                double sampleRate, const juce::String& title)
{
    juce::Image panel (juce::Image::RGB, area.getWidth(), area.getHeight(), true);
    const double nyquist = sampleRate * 0.5;
    const double binWidth = sampleRate / fftSize;
    const int height = area.getHeight();

    for (int x = 0; x < area.getWidth(); ++x)
    {
        // Each pixel column draws the frame of the same index.
        const auto spectrum = magnitudeSpectrum (signal.frame (x));
        for (int y = 0; y < height; ++y)
        {
            // Row y covers a band of a logarithmic axis from lowestFrequency to Nyquist.
            const double top = lowestFrequency * std::pow (nyquist / lowestFrequency, 1.0 - static_cast<double> (y) / height);
            const double bottom = lowestFrequency * std::pow (nyquist / lowestFrequency, 1.0 - static_cast<double> (y + 1) / height);
            const int first = juce::jlimit (0, fftSize / 2, static_cast<int> (std::floor (bottom / binWidth)));
            // last is held at or above first, so even a row narrower than one bin reads at least
            // one bin.
            const int last = juce::jlimit (first, fftSize / 2, static_cast<int> (std::ceil (top / binWidth)));
            float level = floorDb;
            // The loudest bin in the band sets the row's colour, so narrow peaks are not averaged
            // away.
            for (int bin = first; bin <= last; ++bin)
                level = juce::jmax (level, spectrum[static_cast<size_t> (bin)]);
            panel.setPixelAt (x, y, levelColour (level));
        }
    }

    g.drawImageAt (panel, area.getX(), area.getY());
    g.setColour (juce::Colours::white);
    g.setFont (16.0f);
    // The title goes in the margin above, the duration under the right edge, and the top and
    // bottom frequencies in the left margin.
    g.drawText (title, area.getX(), area.getY() - 28, area.getWidth(), 24, juce::Justification::centredLeft);
    g.setFont (12.0f);
    g.drawText (juce::String (static_cast<double> (totalLength) / sampleRate, 1) + " s", area.getX(), area.getBottom() + 4,
                area.getWidth(), 16, juce::Justification::centredRight);
    g.drawText (juce::String (juce::roundToInt (nyquist / 1000.0)) + " kHz", area.getX() - margin, area.getY(), margin - 4, 16,
                juce::Justification::centredRight);
    g.drawText (juce::String (juce::roundToInt (lowestFrequency)) + " Hz", area.getX() - margin, area.getBottom() - 16,
                margin - 4, 16, juce::Justification::centredRight);
}
} // namespace

std::vector<float> magnitudeSpectrum (const std::vector<float>& samples)
{
    const auto size = samples.size();
    // The transform order is taken as log2 of the size, so only powers of two are valid.
    jassert (size > 0 && (size & (size - 1)) == 0);

    // The framework's transform works in place on twice the frame length.
    std::vector<float> frame (2 * size, 0.0f);
    // The sum of the Hann window is kept so the spectrum can be rescaled to sine amplitude.
    double windowSum = 0.0;
    for (size_t i = 0; i < size; ++i)
    {
        const double window = 0.5 - 0.5 * std::cos (juce::MathConstants<double>::twoPi * static_cast<double> (i)
                                                     / static_cast<double> (size));
        windowSum += window;
        frame[i] = static_cast<float> (window) * samples[i];
    }
    juce::dsp::FFT transform (juce::roundToInt (std::log2 (static_cast<double> (size))));
    // With true, only the non-negative frequencies are computed, and frame holds magnitudes from
    // bin 0 upward.
    transform.performFrequencyOnlyForwardTransform (frame.data(), true);

    // A sine of amplitude 1 gives a peak of windowSum / 2 in its bin.
    const auto scale = static_cast<float> (2.0 / windowSum);
    // Bins 0 .. N/2 run from 0 Hz to Nyquist. A Hann window sums to N/2, so a unit sine peaks at
    // N/4 and scales to 1, which is 0 dB.
    std::vector<float> db (size / 2 + 1);
    for (size_t bin = 0; bin < db.size(); ++bin)
    {
        const float magnitude = frame[bin] * scale;
        // A zero magnitude goes straight to the floor instead of taking log10 of zero.
        db[bin] = magnitude > 0.0f ? juce::jmax (floorDb, 20.0f * std::log10 (magnitude)) : floorDb;
    }
    return db;
}

SpectrogramFrames::SpectrogramFrames (long long totalLength, int columns)
    : starts (static_cast<size_t> (columns)),
      frames (static_cast<size_t> (columns), std::vector<float> (static_cast<size_t> (frameLength), 0.0f))
{
    for (int x = 0; x < columns; ++x)
    {
        // With 48000 samples and 800 columns, column 0 is centred on sample 30 and column 799 on
        // 47970. A start may be negative or run past the end, and those parts of the frame stay
        // zero.
        const auto centre = static_cast<long long> ((x + 0.5) * static_cast<double> (totalLength) / columns);
        starts[static_cast<size_t> (x)] = centre - frameLength / 2;
    }
}

void SpectrogramFrames::add (const float* left, const float* right, int count, long long position)
{
    // Frames are sorted by start; begin with the first one that reaches this block.
    auto first = std::lower_bound (starts.begin(), starts.end(), position - frameLength + 1);
    // The loop stops at the first frame starting at or after the block's end, since no later frame
    // can overlap it.
    for (auto it = first; it != starts.end() && *it < position + count; ++it)
    {
        auto& target = frames[static_cast<size_t> (it - starts.begin())];
        const auto from = std::max (position, *it);
        const auto to = std::min (position + count, *it + frameLength);
        for (auto t = from; t < to; ++t)
        {
            const auto i = static_cast<size_t> (t - position);
            // Only the overlap is copied, and both channels are averaged into mono. A block at
            // 1000 of 512 samples writes into a frame starting at 900 from frame index 100.
            target[static_cast<size_t> (t - *it)] = 0.5f * (left[i] + right[i]);
        }
    }
}

juce::Image drawSpectrograms (const SpectrogramFrames& input, const SpectrogramFrames& output, double sampleRate,
                              long long totalLength)
{
    // A length below one sample is raised to one before it is used for the duration labels.
    totalLength = std::max (1LL, totalLength);
    // The image holds two panels across with a margin on the left, between and on the right, plus
    // one margin above and one below.
    juce::Image image (juce::Image::RGB, 2 * panelWidth + 3 * margin, panelHeight + 2 * margin, true);
    juce::Graphics g (image);
    g.fillAll (juce::Colour (0xff181818));
    drawPanel (g, { margin, margin, panelWidth, panelHeight }, input, totalLength, sampleRate, "Input");
    drawPanel (g, { 2 * margin + panelWidth, margin, panelWidth, panelHeight }, output, totalLength, sampleRate, "Output");
    return image;
}

void writeSpectrogramPng (const juce::Image& image, const juce::File& target)
{
    // The PNG goes to a temporary file next to the target, so a failed write leaves any existing
    // target as it was.
    juce::TemporaryFile temp (target);
    {
        // The stream lives in its own scope, so it is closed before the temporary file replaces
        // the target.
        juce::FileOutputStream stream (temp.getFile());
        juce::PNGImageFormat png;
        if (! stream.openedOk() || ! png.writeImageToStream (image, stream))
            throw RenderError ("cannot write the spectrogram " + target.getFullPathName());
        stream.flush();
        if (stream.getStatus().failed())
            throw RenderError ("cannot write the spectrogram " + target.getFullPathName() + ": "
                               + stream.getStatus().getErrorMessage());
    }
    // The target is replaced only after the whole image has been written and flushed without
    // error.
    if (! temp.overwriteTargetFileWithTemporary())
        throw RenderError ("cannot replace " + target.getFullPathName());
}

} // namespace tovalen::render
