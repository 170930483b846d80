#include "engine/Engine.h"

#include "engine/DspHelpers.h"
#include "engine/Vibrato.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstring>

namespace tovalen
{

namespace
{
constexpr float outputGain = 1.25f;
constexpr float pitchLoopSeconds = 16.0f;
constexpr float shimmerDelayMs = 250.0f;
constexpr float minimumEchoMs = 20.0f;
constexpr float rampMs = 50.0f;
constexpr int maxOversample = 3;

// The processor sanitises its inputs too; the engine still holds every value
// it uses to a range in which no stage can blow up. NaN falls to `fallback`.
float clampInput (float v, float lo, float hi, float fallback)
{
    if (v != v)
        return fallback;
    return std::clamp (v, lo, hi);
}

float unitInput (float v) { return clampInput (v, 0.0f, 1.0f, 0.0f); }

int samplesOf (float sampleRate, float ms)
{
    return static_cast<int> (millisecondsToSamples (sampleRate, ms));
}

// Echo time: at least 20 ms, at most the line's capacity.
float echoTime (const DelayLine& line, long long requested)
{
    const long long shortest = samplesOf (line.sampleRate, minimumEchoMs);
    const long long t = requested < shortest ? shortest : std::min<long long> (requested, capacity (line));
    return static_cast<float> (t);
}

// The magic-circle factor from pi x rate, as a single-precision constant.
void initLfo (QuadratureLfo& lfo, float piTimesRate, float sampleRate)
{
    lfo.x = 0.0f;
    lfo.y = 1.0f;
    lfo.k = 2.0f * std::sin (piTimesRate / sampleRate);
}

VibratoStage inputVibrato (EngineState& e)
{
    return { &e.inputVibratoDelay, &e.vibratoLfo[0], &e.vibratoRamp[0], inputVibratoDepth };
}

VibratoStage outputVibrato (EngineState& e)
{
    return { &e.outputVibratoDelay, &e.vibratoLfo[2], &e.vibratoRamp[2], outputVibratoDepth };
}

// n frames of a ring read at a whole-sample delay: the interpolation of
// interpolateAt with its fraction of exactly 0, from slot `start` on.
void readWholeDelay (const float* ring, int cap, int start, float* out, int n)
{
    const float frac = 0.0f;
    int i = start;
    int k = 0;
    while (k < n)
    {
        // Frames whose second tap i + 1 stays inside the ring.
        const int run = std::min (n - k, cap - 1 - i);
        const float* __restrict s = ring + i;
        float* __restrict y = out + k;
        for (int t = 0; t < run; ++t)
            y[t] = s[t] + (s[t + 1] - s[t]) * frac;
        k += run;
        i += run;
        if (k < n)
        {
            y = out + k;
            y[0] = ring[i] + (ring[0] - ring[i]) * frac;
            ++k;
            i = 0;
        }
    }
}

// The echo write over a run with no wrap in either ring: y holds the raw
// echoes on entry and the echoes times b on return.
void echoWriteRun (float* __restrict ringL, float* __restrict ringR, float* __restrict yL, float* __restrict yR,
                   const float* __restrict inL, const float* __restrict inR, float a, float b, float x, int n)
{
    for (int k = 0; k < n; ++k)
    {
        const float l = yL[k];
        const float r = yR[k];
        yL[k] = b * l;
        yR[k] = b * r;
        ringL[k] = b * (l + x * (r - l)) + a * inL[k];
        ringR[k] = b * (r + x * (l - r)) + a * inR[k];
    }
}

// Start slot of a whole-sample delay d (0 <= d <= cap) behind writePos.
int slotBehind (int writePos, int d, int cap)
{
    const int i = writePos - d;
    return i < 0 ? i + cap : i;
}

// One pass of the echo loop over n frames: read both echoes, keep them
// (scaled by the feedback) for the sum, and write back the cross-fed feedback
// plus the new input.
void runEchoLoop (EngineState& e, const SignalBuffer& io, float tL, float tR, int h)
{
    const float repeats = unitInput (e.repeats);
    const float spread = unitInput (e.spread);
    // Equal to repeats up to 0.75, then falling to 0 at 1, so that full
    // repeats recirculate without new input piling up.
    const float t = std::max (4.0f * repeats - 3.0f, 0.0f);

    setTime (e.mainLeft, tL);
    setTime (e.mainRight, tR);
    setTarget (e.inputGainRamp, repeats * (1.0f - t * t), h);
    setTarget (e.feedbackRamp, repeats, h);
    setTarget (e.spreadRamp, spread, h);

    const float* inL = io.channel[0];
    const float* inR = io.channel[1];
    float* outL = e.echoOut.channel[0];
    float* outR = e.echoOut.channel[1];
    DelayLine& left = e.mainLeft;
    DelayLine& right = e.mainRight;
    const int n = io.frames;

    const bool settled = n > 0 && readSettled (left, 0) && writeSettled (left, 0) && glideAtRest (left, 0)
                      && readSettled (right, 0) && writeSettled (right, 0) && glideAtRest (right, 0);
    if (! settled)
    {
        for (int k = 0; k < n; ++k)
        {
            const float a = next (e.inputGainRamp);
            const float b = next (e.feedbackRamp);
            const float x = next (e.spreadRamp);
            const float yL = read (left, 0);
            const float yR = read (right, 0);
            outL[k] = b * yL;
            outR[k] = b * yR;
            write (left, 0, b * (yL + x * (yR - yL)) + a * inL[k]);
            write (right, 0, b * (yR + x * (yL - yR)) + a * inR[k]);
        }
        return;
    }

    // Both lines settled at a fixed delay (the usual state between time
    // changes): the same reads and writes with the heads, gains and ramps in
    // locals. Nothing in the loop can start a jump or a length change.
    float* ringL = left.storage.channel[0];
    float* ringR = right.storage.channel[0];
    const int capL = capacity (left), capR = capacity (right);
    const int lengthL = left.currentLength[0], lengthR = right.currentLength[0];
    const float dL = delay_detail::clampDelay (left.glide[0].target, static_cast<float> (capL));
    const float dR = delay_detail::clampDelay (right.glide[0].target, static_cast<float> (capR));
    int atL = left.writePos[0], atR = right.writePos[0];
    float gainL = left.writeFade[0].gain, gainR = right.writeFade[0].gain;

    // Gains at rest, whole-sample delays longer than the block, loops of the
    // full capacity and write gains of 1: no frame reads a slot this block
    // has written, so all reads can come first and the gains are constants.
    const auto wholeDelayBeyond = [n] (float d, int cap, int length) {
        return length == cap && d == static_cast<float> (static_cast<int> (d)) && static_cast<int> (d) - 1 >= n;
    };
    if (e.inputGainRamp.remaining < 1 && e.feedbackRamp.remaining < 1 && e.spreadRamp.remaining < 1
        && gainL == 1.0f && gainR == 1.0f && wholeDelayBeyond (dL, capL, lengthL) && wholeDelayBeyond (dR, capR, lengthR))
    {
        const float a = e.inputGainRamp.target;
        const float b = e.feedbackRamp.target;
        const float x = e.spreadRamp.target;
        readWholeDelay (ringL, capL, slotBehind (atL, static_cast<int> (dL), capL), outL, n);
        readWholeDelay (ringR, capR, slotBehind (atR, static_cast<int> (dR), capR), outR, n);
        int k = 0;
        while (k < n)
        {
            const int run = std::min ({ n - k, capL - atL, capR - atR });
            echoWriteRun (ringL + atL, ringR + atR, outL + k, outR + k, inL + k, inR + k, a, b, x, run);
            k += run;
            atL = atL + run == capL ? 0 : atL + run;
            atR = atR + run == capR ? 0 : atR + run;
        }
        e.inputGainRamp.current = a;
        e.feedbackRamp.current = b;
        e.spreadRamp.current = x;
        left.writePos[0] = atL;
        right.writePos[0] = atR;
        left.readFade[0].gain = 1.0f;
        right.readFade[0].gain = 1.0f;
        return;
    }

    LinearRamp inputGain = e.inputGainRamp, feedback = e.feedbackRamp, spreadGain = e.spreadRamp;
    for (int k = 0; k < n; ++k)
    {
        const float a = next (inputGain);
        const float b = next (feedback);
        const float x = next (spreadGain);
        const float yL = delay_detail::interpolateAt (ringL, atL, capL, dL) * gainL;
        const float yR = delay_detail::interpolateAt (ringR, atR, capR, dR) * gainR;
        outL[k] = b * yL;
        outR[k] = b * yR;
        ringL[atL] = b * (yL + x * (yR - yL)) + a * inL[k];
        ringR[atR] = b * (yR + x * (yL - yR)) + a * inR[k];
        atL = static_cast<unsigned> (atL + 1) < static_cast<unsigned> (lengthL) ? atL + 1 : delay_detail::foldInto (atL + 1, lengthL);
        atR = static_cast<unsigned> (atR + 1) < static_cast<unsigned> (lengthR) ? atR + 1 : delay_detail::foldInto (atR + 1, lengthR);
        gainL = 1.0f;
        gainR = 1.0f;
    }
    e.inputGainRamp = inputGain;
    e.feedbackRamp = feedback;
    e.spreadRamp = spreadGain;
    left.writePos[0] = atL;
    right.writePos[0] = atR;
    left.writeFade[0].gain = 1.0f;
    right.writeFade[0].gain = 1.0f;
    left.readFade[0].gain = 1.0f;
    right.readFade[0].gain = 1.0f;
}

// The pitch-shifting loop at the oversampled rate: each channel's read head
// plays the last echo length at its own speed while the input overwrites it.
void runPitchLoop (EngineState& e, const SignalBuffer& u, int factor, float tL, float tR)
{
    DelayLine& loop = e.pitchLoop;
    const int cap = capacity (loop);
    const float f = static_cast<float> (factor);
    loop.requestedLength[0] = std::clamp (roundHalfAway (f * tL), 1, cap);
    loop.requestedLength[1] = std::clamp (roundHalfAway (f * tR), 1, cap);

    const float speeds[2] = { clampInput (e.speedLeft, -2.0f, 2.0f, 1.0f),
                              clampInput (e.speedRight, -2.0f, 2.0f, 1.0f) };
    for (int c = 0; c < 2; ++c)
        pitchedReadWrite (loop, c, speeds[c], e.pitchReadState[c], u.channel[c], u.frames);
}

// Diffusion, pitch loop, shimmer feedback and post-diffusion of the
// 8-channel block `wide`, fed from the (vibrato-treated) input.
void runPitchAndShimmerPath (EngineState& e, const SignalBuffer& io, float tL, float tR, int h)
{
    const int n = io.frames;
    const SignalBuffer wide = frameRange (e.wide, 0, n);
    const SignalBuffer front = channelRange (wide, 0, 2);
    const float shimmer = unitInput (e.shimmer);
    const float diffusion = unitInput (e.diffusion);
    const int exponent = std::clamp (e.oversample, 0, maxOversample);
    const int factor = 1 << exponent;

    // Spread to 8 channels.
    copyFrom (wide, io);

    // Shimmer return: what the path sent a full shimmer delay ago.
    readAdd (e.shimmerDelay, front, 1.0f);

    // Pre-diffusion.
    e.diffuserPre.amount = diffusion;
    process (e.diffuserPre, wide);

    // Up.
    e.oversampler.exponent = exponent;
    const SignalBuffer u = up (e.oversampler, front);

    // Pitch filter: a new rate starts it from a cleared state.
    if (exponent != e.lastOversample)
    {
        e.lastOversample = exponent;
        init (e.pitchFilter, static_cast<float> (factor) * e.sampleRate);
    }
    const float resonance = unitInput (e.filterResonance);
    const float pitchResonance = std::max (resonance - 0.5f, 0.0f);
    e.pitchFilter.cutoff = clampInput (e.filterCutoff, 1.0f, 100000.0f, 20000.0f);
    e.pitchFilter.resonance = pitchResonance * pitchResonance;
    process (e.pitchFilter, u);

    // Pitch loop, one echo long at the oversampled rate.
    runPitchLoop (e, u, factor, tL, tR);

    // Pitch gain; the ramp runs at the oversampled rate, so it too lasts 50 ms.
    setTarget (e.pitchGainRamp, std::sqrt (std::sqrt (shimmer)), factor * h);
    scaleRamped (u, e.pitchGainRamp, 1.0f);

    // Down.
    down (e.oversampler, front);

    // Channel blend.
    setTarget (e.spreadMix.amount, unitInput (e.spread) * 0.5f, h);
    process (e.spreadMix, front);

    // Shimmer send: 0 at shimmer 0 and 1, largest at 0.5.
    const float centred = 2.0f * shimmer - 1.0f;
    const float centred2 = centred * centred;
    setTarget (e.shimmerSendRamp, 1.0f - centred2 * centred2, h);
    scaleRamped (wide, e.shimmerSendRamp, 1.0f);

    blockWrite (e.shimmerDelay, front);

    // Feedback network, blended with its own input by the shimmer amount.
    capture (e.shimmerMixer, wide);
    e.feedbackNetwork.feedback = std::sqrt (shimmer);
    e.feedbackNetwork.diffusion = diffusion;
    process (e.feedbackNetwork, wide);
    e.shimmerMixer.amount = shimmer;
    mix (e.shimmerMixer, wide);

    // Post-diffusion.
    e.diffuserPost.amount = diffusion;
    process (e.diffuserPost, wide);
}

void processBlock (EngineState& e, const SignalBuffer& io)
{
    const int h = samplesOf (e.sampleRate, rampMs);
    const int n = io.frames;

    // Dry copy, before anything touches the input.
    e.dryMixer.amount = unitInput (e.wet);
    capture (e.dryMixer, io);

    // Echo times; 64-bit so that an extreme base plus offset cannot wrap.
    const long long base = e.delayBase;
    const float tL = echoTime (e.mainLeft, base);
    const float tR = echoTime (e.mainRight, base + e.delayOffset);

    // Input vibrato.
    process (inputVibrato (e), io, e.modulation);

    // Echo loop; io keeps the vibrato-treated input for the pitch path.
    runEchoLoop (e, io, tL, tR, h);

    runPitchAndShimmerPath (e, io, tL, tR, h);

    // Sum, in one pass: io = echoes + the front pair of the wide path.
    for (int c = 0; c < 2; ++c)
    {
        const float* __restrict echo = e.echoOut.channel[c];
        const float* __restrict path = e.wide.channel[c];
        float* __restrict out = io.channel[c];
        for (int k = 0; k < n; ++k)
            out[k] = echo[k] + path[k];
    }

    // Output filter, at the base rate with the full resonance.
    if (e.outputFilter.sampleRate != e.sampleRate)
        init (e.outputFilter, e.sampleRate);
    e.outputFilter.cutoff = clampInput (e.filterCutoff, 1.0f, 100000.0f, 20000.0f);
    e.outputFilter.resonance = unitInput (e.filterResonance);
    process (e.outputFilter, io);

    // Output vibrato.
    process (outputVibrato (e), io, e.modulation);

    scale (io, outputGain);

    // Wet blend.
    mix (e.dryMixer, io);
}
} // namespace

void tovalen_prepare (EngineState& engine, float sampleRate, int maxBlock, MemoryArena& arena)
{
    // Everything from the oversampling exponent on starts from zero (the
    // record lives in zeroed arena memory and is never constructed); the
    // inputs then take their defaults.
    constexpr size_t keep = offsetof (EngineState, oversample);
    std::memset (reinterpret_cast<unsigned char*> (&engine) + keep, 0, sizeof (EngineState) - keep);
    engine.carvedFrom = arena;

    const float sr = (sampleRate > 0.0f && sampleRate <= 1.0e6f) ? sampleRate : 48000.0f;
    const int B = std::max (1, maxBlock);
    const int L2 = 2 * static_cast<int> (sr);

    engine.wet = 1.0f;
    engine.spread = 1.0f;
    engine.repeats = 0.85f;
    engine.delayBase = L2 / 4;
    engine.delayOffset = engine.delayBase / 2;
    engine.speedLeft = -0.5f;
    engine.speedRight = 2.0f;
    engine.shimmer = 0.5f;
    engine.diffusion = 0.5f;
    engine.filterCutoff = 20000.0f;
    engine.filterResonance = 0.5f;
    engine.modulation = 0.5f;
    engine.oversample = 0;

    // Echo loop.
    init (engine.mainLeft, 1, L2, sr, arena);
    init (engine.mainRight, 1, L2, sr, arena);
    allocate (engine.echoOut, 2, B, arena);

    // Pitch and shimmer path.
    init (engine.diffuserPre, 1.0f, sr, B, arena);
    init (engine.diffuserPost, 1.0f, sr, B, arena);
    allocate (engine.wide, 8, B, arena);
    init (engine.oversampler, B, arena);
    init (engine.pitchLoop, 2, roundHalfAway (sr * pitchLoopSeconds), sr, arena);
    init (engine.feedbackNetwork, sr, B, arena);
    init (engine.shimmerMixer, 8, B, sr, arena);
    init (engine.shimmerDelay, 2, B + samplesOf (sr, shimmerDelayMs), sr, arena);
    init (engine.spreadMix, B, arena);

    // Vibratos.
    const int vibratoCapacity = samplesOf (sr, vibratoCapacityMs);
    init (engine.outputVibratoDelay, 2, vibratoCapacity, sr, arena);
    init (engine.inputVibratoDelay, 2, vibratoCapacity, sr, arena);
    initLfo (engine.vibratoLfo[0], 1.5707964f, sr); // 0.5 Hz
    initLfo (engine.vibratoLfo[1], 2.8274333f, sr); // 0.9 Hz
    initLfo (engine.vibratoLfo[2], 3.1415927f, sr); // 1.0 Hz
    initLfo (engine.vibratoLfo[3], 1.3508849f, sr); // 0.43 Hz

    init (engine.dryMixer, 2, B, sr, arena);

    engine.lastOversample = -1;
    engine.carvedEnd = arena.used;
    engine.maxBlock = B;
    // A refused allocation leaves null buffers behind: stay unprepared.
    engine.sampleRate = arena.exhausted ? 0.0f : sr;
}

int blockCap (const EngineState& engine)
{
    int cap = INT_MAX;
    cap = std::min (cap, shortestDelay (engine.feedbackNetwork));
    cap = std::min (cap, shortestDelay (engine.diffuserPre));
    cap = std::min (cap, shortestDelay (engine.diffuserPost));
    return std::max (cap, 1);
}

void tovalen_clear (EngineState& engine)
{
    if (! (engine.sampleRate > 0.0f))
        return;

    // Prepare carves the same spans from the same arena in the same order, so
    // running it again over its own zeroed span rebuilds every component in
    // place. The inputs are the processor's, not prepare's: keep them.
    const float wet = engine.wet, spread = engine.spread, repeats = engine.repeats;
    const int delayBase = engine.delayBase, delayOffset = engine.delayOffset;
    const float speedLeft = engine.speedLeft, speedRight = engine.speedRight;
    const float shimmer = engine.shimmer, diffusion = engine.diffusion;
    const float filterCutoff = engine.filterCutoff, filterResonance = engine.filterResonance;
    const float modulation = engine.modulation;
    const int oversample = engine.oversample;

    MemoryArena arena = engine.carvedFrom;
    std::memset (arena.base + arena.used, 0, engine.carvedEnd - arena.used);
    tovalen_prepare (engine, engine.sampleRate, engine.maxBlock, arena);

    engine.wet = wet;
    engine.spread = spread;
    engine.repeats = repeats;
    engine.delayBase = delayBase;
    engine.delayOffset = delayOffset;
    engine.speedLeft = speedLeft;
    engine.speedRight = speedRight;
    engine.shimmer = shimmer;
    engine.diffusion = diffusion;
    engine.filterCutoff = filterCutoff;
    engine.filterResonance = filterResonance;
    engine.modulation = modulation;
    engine.oversample = oversample;
}

void tovalen_main (EngineState& engine, const SignalBuffer& io)
{
    if (! (engine.sampleRate > 0.0f) || io.channels < 2 || io.frames <= 0)
        return;

    const SignalBuffer stereo = channelRange (io, 0, 2);

    // One bad sample from upstream would otherwise live in every delay line
    // for good: it counts as silence. The check is one pass over the block;
    // only a block that has one pays for the scrub.
    if (! allFinite (stereo))
        zeroNonFinite (stereo);

    // Never outrun the buffers (maxBlock) or a whole-block delay (blockCap).
    const int piece = std::max (1, std::min (engine.echoOut.frames, blockCap (engine)));
    for (int offset = 0; offset < io.frames; offset += piece)
    {
        const SignalBuffer part = frameRange (stereo, offset, std::min (piece, io.frames - offset));
        processBlock (engine, part);

        // Last guard: with finite input the output should stay finite, but if
        // it ever does not, start again from silence rather than emit NaN
        // from now until the host prepares again.
        if (! allFinite (part))
        {
            tovalen_clear (engine);
            clear (part);
        }
    }
}

} // namespace tovalen
