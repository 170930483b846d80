// Real-time factor of the engine and the cost of its stages, at 48 kHz in
// 512-frame blocks. "rtf" is seconds of stereo audio processed per CPU second;
// "per_frame" is the time a stage takes per stereo frame at the base rate, so
// the stage rows add up to the engine row. The instruction counts behind the
// goals come from bench/callgrind.sh, which counts them inside processBlock.

#include "engine/CrossfadeMixer.h"
#include "engine/DelayLine.h"
#include "engine/Diffuser.h"
#include "engine/Engine.h"
#include "engine/FeedbackNetwork.h"
#include "engine/LowPassFilter.h"
#include "engine/Oversampler.h"
#include "engine/Pcg32.h"
#include "engine/Vibrato.h"
#include "plugin/DefaultEngineInputs.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

using namespace tovalen;

namespace
{
constexpr float rate = 48000.0f;
constexpr int block = 512;
// Room for any single stage; the whole engine takes its measured size.
constexpr uint32_t stageArenaBytes = 16u << 20;

// Channels x frames of noise with their own storage.
struct NoiseBlock
{
    std::vector<float> data;
    SignalBuffer view;

    NoiseBlock (int channels, int frames)
        : data (static_cast<size_t> (channels * frames))
    {
        Pcg32 rng {};
        seed (rng, 7);
        for (float& x : data)
            x = 2.0f * nextUnit (rng) - 1.0f;
        view.channels = channels;
        view.frames = frames;
        for (int c = 0; c < channels; ++c)
            view.channel[c] = data.data() + c * frames;
    }
};

// Reports audio seconds per CPU second and the time per stereo frame for
// `frames` base-rate frames per iteration.
void reportRealTime (benchmark::State& state, int frames)
{
    state.counters["rtf"] = benchmark::Counter (static_cast<double> (frames) / static_cast<double> (rate),
                                                benchmark::Counter::kIsIterationInvariantRate);
    state.counters["per_frame"] = benchmark::Counter (static_cast<double> (frames),
                                                      benchmark::Counter::kIsIterationInvariantRate
                                                          | benchmark::Counter::kInvert);
}

struct Arena
{
    MemoryArena arena {};
    explicit Arena (uint32_t bytes = stageArenaBytes) { create (arena, bytes); }
    ~Arena() { release (arena); }
};

void BM_Engine (benchmark::State& state)
{
    Arena a (arenaBytes (rate, block));
    EngineState& e = *allocArray<EngineState> (a.arena, 1);
    tovalen_prepare (e, rate, block, a.arena);
    setPluginDefaults (e, static_cast<int> (state.range (0)));

    NoiseBlock input (2, block);
    NoiseBlock io (2, block);
    // Warm up past the start-up fades so the steady state is measured.
    for (int k = 0; k < 200; ++k)
    {
        io.data = input.data;
        tovalen_main (e, io.view);
    }
    for (auto _ : state)
    {
        io.data = input.data;
        tovalen_main (e, io.view);
        benchmark::DoNotOptimize (io.data.data());
    }
    reportRealTime (state, block);
}
BENCHMARK (BM_Engine)->ArgName ("oversample")->DenseRange (0, 3);

// 10 s of silence right after a burst, at the default 2x: the tails decay
// towards the smallest floats, where denormal arithmetic would slow every
// stage down. Should stay within 10 % of BM_Engine/oversample:1.
void BM_EngineSilenceAfterBurst (benchmark::State& state)
{
    constexpr int silentBlocks = static_cast<int> (10.0f * rate) / block;
    NoiseBlock burst (2, block);
    NoiseBlock io (2, block);
    for (auto _ : state)
    {
        // A fresh engine each time (the arena must start zeroed), a 1 s burst.
        state.PauseTiming();
        auto a = std::make_unique<Arena> (arenaBytes (rate, block));
        EngineState& e = *allocArray<EngineState> (a->arena, 1);
        tovalen_prepare (e, rate, block, a->arena);
        setPluginDefaults (e, 1);
        for (int k = 0; k < 94; ++k)
        {
            io.data = burst.data;
            tovalen_main (e, io.view);
        }
        state.ResumeTiming();
        for (int k = 0; k < silentBlocks; ++k)
        {
            std::fill (io.data.begin(), io.data.end(), 0.0f);
            tovalen_main (e, io.view);
        }
        benchmark::DoNotOptimize (io.data.data());
        state.PauseTiming();
        a.reset();
        state.ResumeTiming();
    }
    reportRealTime (state, silentBlocks * block);
}
BENCHMARK (BM_EngineSilenceAfterBurst)->Unit (benchmark::kMillisecond);

void BM_Vibrato (benchmark::State& state)
{
    Arena a;
    DelayLine delay {};
    init (delay, 2, static_cast<int> (rate / 1000.0f * vibratoCapacityMs), rate, a.arena);
    QuadratureLfo lfo[2] {};
    init (lfo[0], 0.5f, rate);
    init (lfo[1], 0.9f, rate);
    LinearRamp ramp[2] {};
    const VibratoStage stage { &delay, lfo, ramp, inputVibratoDepth };
    NoiseBlock io (2, block);
    for (auto _ : state)
    {
        process (stage, io.view, 0.5f);
        benchmark::DoNotOptimize (io.data.data());
    }
    reportRealTime (state, block);
}
BENCHMARK (BM_Vibrato);

// The echo loop's per-frame work: two jump-mode delays read and written
// with three ramped gains.
void BM_EchoLoop (benchmark::State& state)
{
    Arena a;
    DelayLine left {}, right {};
    init (left, 1, 96000, rate, a.arena);
    init (right, 1, 96000, rate, a.arena);
    setTime (left, 24000.0f);
    setTime (right, 60000.0f);
    LinearRamp in {}, fb {}, sp {};
    setTarget (in, 0.5f, 2400);
    setTarget (fb, 0.5f, 2400);
    setTarget (sp, 1.0f, 2400);
    NoiseBlock io (2, block), out (2, block);
    for (auto _ : state)
    {
        for (int t = 0; t < block; ++t)
        {
            const float g = next (in), b = next (fb), x = next (sp);
            const float yL = read (left, 0), yR = read (right, 0);
            out.view.channel[0][t] = b * yL;
            out.view.channel[1][t] = b * yR;
            write (left, 0, b * (yL + x * (yR - yL)) + g * io.view.channel[0][t]);
            write (right, 0, b * (yR + x * (yL - yR)) + g * io.view.channel[1][t]);
        }
        benchmark::DoNotOptimize (out.data.data());
    }
    reportRealTime (state, block);
}
BENCHMARK (BM_EchoLoop);

void BM_Diffuser (benchmark::State& state)
{
    Arena a;
    Diffuser diffuser {};
    init (diffuser, 1.0f, rate, block, a.arena);
    diffuser.amount = 0.75f;
    NoiseBlock io (8, block);
    for (auto _ : state)
    {
        process (diffuser, io.view);
        benchmark::DoNotOptimize (io.data.data());
    }
    reportRealTime (state, block);
}
BENCHMARK (BM_Diffuser);

// Both pitch loop channels at the oversampled rate, one reading back and
// down, the other up, as the default speeds do.
struct PitchLoopRig
{
    Arena a;
    DelayLine loop {};
    PitchedReadState heads[2] {};
    const float speeds[2] = { -0.5f, 2.0f };
    NoiseBlock io;

    explicit PitchLoopRig (int factor) : io (2, block * factor)
    {
        init (loop, 2, 768000, rate, a.arena);
        loop.requestedLength[0] = factor * 24000;
        loop.requestedLength[1] = factor * 60000;
    }
};

// Pitched read and write, one sample at a time.
void BM_PitchLoop (benchmark::State& state)
{
    PitchLoopRig rig (1 << state.range (0));
    for (auto _ : state)
    {
        for (int c = 0; c < 2; ++c)
        {
            float* s = rig.io.view.channel[c];
            for (int t = 0; t < rig.io.view.frames; ++t)
            {
                const float y = pitchedRead (rig.loop, c, rig.speeds[c], rig.heads[c]);
                write (rig.loop, c, s[t]);
                s[t] = y;
            }
        }
        benchmark::DoNotOptimize (rig.io.data.data());
    }
    reportRealTime (state, block);
}
BENCHMARK (BM_PitchLoop)->ArgName ("oversample")->DenseRange (0, 3);

// The same work through the block form the engine uses.
void BM_PitchLoopBlock (benchmark::State& state)
{
    PitchLoopRig rig (1 << state.range (0));
    for (auto _ : state)
    {
        for (int c = 0; c < 2; ++c)
            pitchedReadWrite (rig.loop, c, rig.speeds[c], rig.heads[c], rig.io.view.channel[c], rig.io.view.frames);
        benchmark::DoNotOptimize (rig.io.data.data());
    }
    reportRealTime (state, block);
}
BENCHMARK (BM_PitchLoopBlock)->ArgName ("oversample")->DenseRange (0, 3);

void BM_FeedbackNetwork (benchmark::State& state)
{
    Arena a;
    FeedbackNetwork network {};
    init (network, rate, block, a.arena);
    network.feedback = 0.866f;
    network.diffusion = 0.75f;
    NoiseBlock input (8, block), io (8, block);
    for (auto _ : state)
    {
        // Fresh input each block, so the loop cannot grow or decay into denormals.
        io.data = input.data;
        process (network, io.view);
        benchmark::DoNotOptimize (io.data.data());
    }
    reportRealTime (state, block);
}
BENCHMARK (BM_FeedbackNetwork);

// The pitch filter at the oversampled rate (exponent 0 is the output filter).
void BM_LowPassFilter (benchmark::State& state)
{
    const int factor = 1 << state.range (0);
    LowPassFilter filter {};
    init (filter, rate * static_cast<float> (factor));
    filter.cutoff = 20000.0f;
    filter.resonance = 0.0f;
    NoiseBlock io (2, block * factor);
    for (auto _ : state)
    {
        process (filter, io.view);
        benchmark::DoNotOptimize (io.data.data());
    }
    reportRealTime (state, block);
}
BENCHMARK (BM_LowPassFilter)->ArgName ("oversample")->DenseRange (0, 3);

void BM_Oversampler (benchmark::State& state)
{
    Arena a;
    Oversampler os {};
    init (os, block, a.arena);
    os.exponent = static_cast<int> (state.range (0));
    NoiseBlock io (2, block);
    for (auto _ : state)
    {
        up (os, io.view);
        down (os, io.view);
        benchmark::DoNotOptimize (io.data.data());
    }
    reportRealTime (state, block);
}
BENCHMARK (BM_Oversampler)->ArgName ("oversample")->DenseRange (1, 3);

void BM_CrossfadeMixer (benchmark::State& state)
{
    Arena a;
    CrossfadeMixer mixer {};
    init (mixer, 8, block, rate, a.arena);
    mixer.amount = 0.75f;
    NoiseBlock io (8, block);
    for (auto _ : state)
    {
        capture (mixer, io.view);
        mix (mixer, io.view);
        benchmark::DoNotOptimize (io.data.data());
    }
    reportRealTime (state, block);
}
BENCHMARK (BM_CrossfadeMixer);
} // namespace

int main (int argc, char** argv)
{
    std::printf ("Goals: inside processBlock <= 1000 instructions per stereo frame at 2x and <= 2200 at 8x\n"
                 "       (bench/callgrind.sh counts them); one renderer process <= 24 MB peak memory;\n"
                 "       real-time factor at 2x >= 3 x Dragonfly Hall Reverb's (not measured here);\n"
                 "       BM_EngineSilenceAfterBurst within 10 %% of BM_Engine/oversample:1.\n");
    for (float r : { 44100.0f, 48000.0f, 96000.0f, 192000.0f })
        std::printf ("Arena per instance at %.1f kHz: %.2f MiB\n", static_cast<double> (r) / 1000.0,
                     static_cast<double> (arenaBytes (r, block)) / 1048576.0);
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
