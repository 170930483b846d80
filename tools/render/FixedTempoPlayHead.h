#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace tovalen::render
{

// The host side of the tempo: a steady, playing transport at a fixed BPM
// whose position the caller advances block by block.
class FixedTempoPlayHead final : public juce::AudioPlayHead
{
public:
    explicit FixedTempoPlayHead (double bpmIn) : bpm (bpmIn) {}

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (bpm);
        info.setTimeSignature (TimeSignature {});
        info.setTimeInSamples (samplePosition);
        info.setIsPlaying (true);
        return info;
    }

    void advance (int frames) { samplePosition += frames; }

private:
    double bpm;
    juce::int64 samplePosition = 0;
};

} // namespace tovalen::render
