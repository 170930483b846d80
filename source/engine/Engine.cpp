#include "engine/Engine.h"

#include "engine/DspHelpers.h"
#include "engine/Vibrato.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

namespace tovalen
{

namespace
{
constexpr float outputGain = 1.25f;
constexpr float pitchLoopSeconds = 16.0f;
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

VibratoStage inputVibrato (EngineState& e)
{
    return { &e.inputVibratoDelay, &e.vibratoLfo[0], &e.vibratoRamp[0], inputVibratoDepth };
}

VibratoStage outputVibrato (EngineState& e)
{
    return { &e.outputVibratoDelay, &e.vibratoLfo[2], &e.vibratoRamp[2], outputVibratoDepth };
}

// The cross-fed echo feedback over n frames at fixed gains: y holds the raw
// echoes on entry and the echoes times b on return; w takes what is written
// back into the lines.
void echoFeedbackRun (float* __restrict yL, float* __restrict yR, float* __restrict wL, float* __restrict wR,
                      const float* __restrict inL, const float* __restrict inR, float a, float b, float x, int n)
{
    for (int k = 0; k < n; ++k)
    {
        const float l = yL[k];
        const float r = yR[k];
        yL[k] = b * l;
        yR[k] = b * r;
        wL[k] = b * (l + x * (r - l)) + a * inL[k];
        wR[k] = b * (r + x * (l - r)) + a * inR[k];
    }
}

bool atRest (const LinearRamp& ramp) { return ramp.remaining < 1; }

// One pass of the echo loop over n frames: read both echoes, keep them
// (scaled by the feedback) for the sum, and write back the cross-fed feedback
// plus the new input.
void runEchoLoop (EngineState& e, const SignalBuffer& io, float tL, float tR, int h)
{
    const float repeats = unitInput (e.inputs.repeats);
    const float spread = unitInput (e.inputs.spread);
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

    if (! (readsAheadOfWrites (left, 0, n) && readsAheadOfWrites (right, 0, n)))
    {
        // A time change, a start-up fade or an echo shorter than the block:
        // frame by frame, each read before its write.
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

    // Both lines settled on echoes longer than the block (the usual state
    // between time changes): read every echo first, then write the block of
    // feedback back, the same arithmetic as the frame-by-frame loop.
    readBlock (left, 0, outL, n);
    readBlock (right, 0, outR, n);
    const SignalBuffer feedback = frameRange (e.echoFeedback, 0, n);
    float* wL = feedback.channel[0];
    float* wR = feedback.channel[1];
    if (atRest (e.inputGainRamp) && atRest (e.feedbackRamp) && atRest (e.spreadRamp))
    {
        echoFeedbackRun (outL, outR, wL, wR, inL, inR, e.inputGainRamp.target, e.feedbackRamp.target,
                         e.spreadRamp.target, n);
        e.inputGainRamp.current = e.inputGainRamp.target;
        e.feedbackRamp.current = e.feedbackRamp.target;
        e.spreadRamp.current = e.spreadRamp.target;
    }
    else
        for (int k = 0; k < n; ++k)
        {
            const float a = next (e.inputGainRamp);
            const float b = next (e.feedbackRamp);
            const float x = next (e.spreadRamp);
            echoFeedbackRun (outL + k, outR + k, wL + k, wR + k, inL + k, inR + k, a, b, x, 1);
        }
    blockWrite (left, channelRange (feedback, 0, 1));
    blockWrite (right, channelRange (feedback, 1, 1));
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

    const float speeds[2] = { clampInput (e.inputs.speedLeft, -2.0f, 2.0f, 1.0f),
                              clampInput (e.inputs.speedRight, -2.0f, 2.0f, 1.0f) };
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
    const float shimmer = unitInput (e.inputs.shimmer);
    const float diffusion = unitInput (e.inputs.diffusion);
    const int exponent = std::clamp (e.inputs.oversample, 0, maxOversample);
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
    const float resonance = unitInput (e.inputs.filterResonance);
    const float pitchResonance = std::max (resonance - 0.5f, 0.0f);
    e.pitchFilter.cutoff = clampInput (e.inputs.filterCutoff, 1.0f, 100000.0f, 20000.0f);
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
    setTarget (e.spreadMix.amount, unitInput (e.inputs.spread) * 0.5f, h);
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
    e.dryMixer.amount = unitInput (e.inputs.wet);
    capture (e.dryMixer, io);

    // Echo times; 64-bit so that an extreme base plus offset cannot wrap.
    const long long base = e.inputs.delayBase;
    const float tL = echoSamples (e.sampleRate, base);
    const float tR = echoSamples (e.sampleRate, base + e.inputs.delayOffset);

    // Input vibrato, with the output vibrato's oscillators and glides
    // worked out alongside its own (nothing in between touches them).
    plan (e.vibratoPlan, inputVibrato (e), outputVibrato (e), e.inputs.modulation, n);
    process (inputVibrato (e), io, e.inputs.modulation, &e.vibratoPlan, 0);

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
    e.outputFilter.cutoff = clampInput (e.inputs.filterCutoff, 1.0f, 100000.0f, 20000.0f);
    e.outputFilter.resonance = unitInput (e.inputs.filterResonance);
    process (e.outputFilter, io);

    // Output vibrato.
    process (outputVibrato (e), io, e.inputs.modulation, &e.vibratoPlan, 1);

    scale (io, outputGain);

    // Wet blend.
    mix (e.dryMixer, io);
}
} // namespace

void tovalen_prepare (EngineState& engine, float sampleRate, int maxBlock, MemoryArena& arena)
{
    // Every field starts from zero (the record lives in arena memory and is
    // never constructed); the inputs then take their defaults.
    std::memset (reinterpret_cast<unsigned char*> (&engine), 0, sizeof (EngineState));
    engine.carvedFrom = arena;

    const float sr = (sampleRate > 0.0f && sampleRate <= 1.0e6f) ? sampleRate : 48000.0f;
    const int B = std::max (1, maxBlock);
    const int L2 = 2 * static_cast<int> (sr);

    EngineInputs& in = engine.inputs;
    in.wet = 1.0f;
    in.spread = 1.0f;
    in.repeats = 0.85f;
    in.delayBase = L2 / 4;
    in.delayOffset = in.delayBase / 2;
    in.speedLeft = -0.5f;
    in.speedRight = 2.0f;
    in.shimmer = 0.5f;
    in.diffusion = 0.5f;
    in.filterCutoff = 20000.0f;
    in.filterResonance = 0.5f;
    in.modulation = 0.5f;
    in.oversample = 0;

    // Echo loop.
    init (engine.mainLeft, 1, L2, sr, arena);
    init (engine.mainRight, 1, L2, sr, arena);
    allocate (engine.echoOut, 2, B, arena);
    allocate (engine.echoFeedback, 2, B, arena);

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
    init (engine.vibratoLfo[0], 0.5f, sr);
    init (engine.vibratoLfo[1], 0.9f, sr);
    init (engine.vibratoLfo[2], 1.0f, sr);
    init (engine.vibratoLfo[3], 0.43f, sr);
    init (engine.vibratoPlan, B, arena);

    init (engine.dryMixer, 2, B, sr, arena);

    engine.lastOversample = -1;
    engine.carvedEnd = arena.used;
    engine.maxBlock = B;
    // A refused allocation leaves null buffers behind: stay unprepared.
    engine.sampleRate = arena.exhausted ? 0.0f : sr;
}

uint32_t arenaBytes (float sampleRate, int maxBlock)
{
    // Memory for the records: the engine record and the diffusers' arrays of
    // delay-line records; the sample storage is only counted.
    constexpr uint32_t recordBytes = 1u << 20;
    MemoryArena measuring;
    createMeasuring (measuring, recordBytes);
    if (auto* engine = allocArray<EngineState> (measuring, 1))
        tovalen_prepare (*engine, sampleRate, maxBlock, measuring);
    const uint32_t bytes = measuring.exhausted ? 0u : measuring.used;
    release (measuring);
    return bytes;
}

float echoSamples (float sampleRate, long long requested)
{
    // The echo lines are built two seconds long (see prepare).
    const long long shortest = samplesOf (sampleRate, minimumEchoMs);
    const long long longest = 2LL * static_cast<int> (sampleRate);
    return static_cast<float> (requested < shortest ? shortest : std::min (requested, longest));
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
    const EngineInputs inputs = engine.inputs;

    MemoryArena arena = engine.carvedFrom;
    std::memset (arena.base + arena.used, 0, engine.carvedEnd - arena.used);
    tovalen_prepare (engine, engine.sampleRate, engine.maxBlock, arena);

    engine.inputs = inputs;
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
