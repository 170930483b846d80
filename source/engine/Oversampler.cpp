#include "engine/Oversampler.h"

#include <algorithm>

namespace tovalen
{

namespace
{
constexpr int oversamplerChannels = 2;

constexpr float steepCoefficients[] = { 0.0366815031f, 0.136547625f, 0.274631768f, 0.423138618f,
                                        0.561098695f,  0.677540064f, 0.769741833f, 0.839889646f,
                                        0.89226079f,   0.931541979f, 0.962094545f, 0.987816393f };
constexpr float mediumCoefficients[] = { 0.0418939926f, 0.168903485f, 0.390560776f, 0.743895769f };
constexpr float lightCoefficients[] = { 0.0557486825f, 0.243051201f, 0.646699131f };

template <size_t N>
void initPair (HalfbandStage (&stages)[2], const float (&coefficients)[N])
{
    for (auto& stage : stages)
        init (stage, coefficients, static_cast<int> (N));
}

// Runs x through the allpass chain of one branch: sections first, first + 2, ...
float runBranch (HalfbandStage& stage, int first, float x)
{
    float* s = stage.branch[first];
    int k = 0;
    for (int i = first; i < stage.count; i += 2, ++k)
    {
        const float y = (x - s[k + 1]) * stage.a[i] + s[k];
        s[k] = x;
        x = y;
    }
    s[k] = x;
    return x;
}

SignalBuffer doubleInto (HalfbandStage* stages, const SignalBuffer& src, const SignalBuffer& dst)
{
    const int n = src.frames;
    SignalBuffer out = frameRange (dst, 0, 2 * n);
    out.channels = std::min (src.channels, oversamplerChannels);
    for (int c = 0; c < out.channels; ++c)
    {
        const float* in = src.channel[c];
        float* o = out.channel[c];
        for (int t = 0; t < n; ++t)
            doubleSample (stages[c], in[t], o[2 * t], o[2 * t + 1]);
    }
    return out;
}

// dst may be src itself (the first halving at 8x): output t is written only
// after inputs 2t and 2t + 1 are read, and every later read lies beyond it,
// so this must stay a loop in sample order.
SignalBuffer halveInto (HalfbandStage* stages, const SignalBuffer& src, const SignalBuffer& dst)
{
    const int n = src.frames / 2;
    SignalBuffer out = frameRange (dst, 0, n);
    out.channels = std::min (src.channels, oversamplerChannels);
    for (int c = 0; c < out.channels; ++c)
    {
        const float* in = src.channel[c];
        float* o = out.channel[c];
        for (int t = 0; t < n; ++t)
        {
            const float u0 = in[2 * t];
            const float u1 = in[2 * t + 1];
            o[t] = halveSample (stages[c], u0, u1);
        }
    }
    return out;
}

int clampedExponent (const Oversampler& os)
{
    return std::clamp (os.exponent, 0, 3);
}

bool ready (const Oversampler& os)
{
    for (int c = 0; c < oversamplerChannels; ++c)
        if (os.buffer2x.channel[c] == nullptr || os.buffer4x.channel[c] == nullptr || os.buffer8x.channel[c] == nullptr)
            return false;
    return true;
}
} // namespace

void init (HalfbandStage& stage, const float* coefficients, int count)
{
    stage = HalfbandStage {};
    stage.count = std::clamp (count, 0, HalfbandStage::maxCoefficients);
    std::copy (coefficients, coefficients + stage.count, stage.a);
}

void doubleSample (HalfbandStage& stage, float x, float& even, float& odd)
{
    even = runBranch (stage, 0, x);
    odd = runBranch (stage, 1, x);
}

float halveSample (HalfbandStage& stage, float u0, float u1)
{
    return 0.5f * (runBranch (stage, 0, u1) + runBranch (stage, 1, u0));
}

void init (Oversampler& os, int maxBlock, MemoryArena& arena)
{
    os = Oversampler {};
    initPair (os.steepUp, steepCoefficients);
    initPair (os.steepDown, steepCoefficients);
    initPair (os.mediumUp, mediumCoefficients);
    initPair (os.mediumDown, mediumCoefficients);
    initPair (os.lightUp, lightCoefficients);
    initPair (os.lightDown, lightCoefficients);

    // Sized for 8x so that any exponent fits without reallocation.
    const int frames = 8 * std::max (maxBlock, 0);
    allocate (os.buffer2x, oversamplerChannels, frames, arena);
    allocate (os.buffer4x, oversamplerChannels, frames, arena);
    allocate (os.buffer8x, oversamplerChannels, frames, arena);
}

SignalBuffer up (Oversampler& os, const SignalBuffer& src)
{
    const int e = clampedExponent (os);
    // A block longer than the buffers were sized for passes at the base rate
    // rather than overrunning them.
    const int maxBlock = os.buffer2x.frames / 8;
    if (src.frames <= 0 || e == 0 || src.frames > maxBlock || ! ready (os))
    {
        os.lastUp = src;
        return src;
    }

    // Steep stages at the base-rate boundary, then ever lighter ones.
    SignalBuffer cur = doubleInto (os.steepUp, src, os.buffer2x);
    if (e > 1)
        cur = doubleInto (os.mediumUp, cur, os.buffer4x);
    if (e > 2)
        cur = doubleInto (os.lightUp, cur, os.buffer8x);

    os.lastUp = cur;
    return cur;
}

void down (Oversampler& os, const SignalBuffer& dst)
{
    const int e = clampedExponent (os);
    // Only a view that up really raised by 2^e can be brought back into dst.
    if (dst.frames <= 0 || e == 0 || os.lastUp.frames != (dst.frames << e) || ! ready (os))
        return;

    // The way back always starts with the light stages, so at 2x and 4x it
    // is not the mirror image of the way up; at 8x it is.
    SignalBuffer cur = halveInto (os.lightDown, os.lastUp, os.buffer8x);
    if (e > 1)
        cur = halveInto (os.mediumDown, cur, os.buffer4x);
    if (e > 2)
        cur = halveInto (os.steepDown, cur, os.buffer2x);

    copyFrom (frameRange (dst, 0, std::min (dst.frames, cur.frames)), cur);
}

} // namespace tovalen
