// The tail the plug-in reports must cover what it really plays after the
// input stops (hosts and offline renders stop there), without being so
// long that it is useless; and it is infinite exactly where nothing decays.
#include "engine/Engine.h"
#include "engine/Pcg32.h"
#include "engine/TailLength.h"
#include "support/CaseName.h"
#include "support/SignalView.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

using namespace tovalen;

namespace
{
constexpr float rate = 48000.0f;
constexpr int block = engineBlockLength;
constexpr uint32_t arenaBytes = 2u * 22020096u;
// The burst comes once the start-up fades of the echo lines and of the pitch
// loop's first length change (about 2 x 200 ms each) have passed.
constexpr int burstStart = 48000;
constexpr int burstFrames = 4800;

struct Setting
{
    const char* name;
    float spread;
    float repeats;
    float baseMs;
    float offsetMs;
    float shimmer;
    float diffusion;
    float resonance;
    float cutoff;
    float speedLeft;
    float speedRight;
    int oversample;
};

// The engine inputs of a setting, as the tail bound and the engine see them.
EngineInputs inputsOf (const Setting& s)
{
    EngineInputs in;
    in.wet = 1.0f;
    in.spread = s.spread;
    in.repeats = s.repeats;
    in.delayBase = static_cast<int> (s.baseMs * rate / 1000.0f);
    in.delayOffset = static_cast<int> (s.offsetMs * rate / 1000.0f);
    in.speedLeft = s.speedLeft;
    in.speedRight = s.speedRight;
    in.shimmer = s.shimmer;
    in.diffusion = s.diffusion;
    in.filterCutoff = s.cutoff;
    in.filterResonance = s.resonance;
    in.modulation = 0.5f;
    in.oversample = s.oversample;
    return in;
}

// Seconds from the end of a 0.1 s noise burst until the output stays 90 dB
// below its peak, measured over `seconds` of output.
double measuredTail (const Setting& s, double seconds)
{
    MemoryArena arena {};
    create (arena, arenaBytes);
    EngineState* e = allocArray<EngineState> (arena, 1);
    tovalen_prepare (*e, rate, block, arena);
    e->inputs = inputsOf (s);

    const int frames = burstStart + static_cast<int> (seconds * static_cast<double> (rate));
    std::vector<float> left (static_cast<size_t> (frames), 0.0f), right = left;
    Pcg32 rng {};
    seed (rng, 42);
    for (int k = burstStart; k < burstStart + burstFrames; ++k)
    {
        left[static_cast<size_t> (k)] = 0.5f * (2.0f * nextUnit (rng) - 1.0f);
        right[static_cast<size_t> (k)] = 0.5f * (2.0f * nextUnit (rng) - 1.0f);
    }
    for (int offset = 0; offset < frames; offset += block)
        tovalen_main (*e, test_support::stereoViewOf (left, right, offset, std::min (block, frames - offset)));
    release (arena);

    float peak = 0.0f;
    for (size_t k = 0; k < left.size(); ++k)
        peak = std::max ({ peak, std::fabs (left[k]), std::fabs (right[k]) });
    const float floor = peak * std::pow (10.0f, -90.0f / 20.0f);
    size_t last = 0;
    for (size_t k = 0; k < left.size(); ++k)
        if (std::fabs (left[k]) > floor || std::fabs (right[k]) > floor)
            last = k;
    return static_cast<double> (static_cast<int> (last) - burstStart - burstFrames) / static_cast<double> (rate);
}

// An open filter, unit-speed heads and no shimmer: only what a test sets
// shapes the tail.
EngineInputs defaults()
{
    EngineInputs in;
    in.spread = 1.0f;
    in.speedLeft = 1.0f;
    in.speedRight = 1.0f;
    in.filterCutoff = 20000.0f;
    return in;
}

class TailBound : public testing::TestWithParam<Setting>
{
};
} // namespace

TEST_P (TailBound, CoversTheMeasuredFallTo90dBWithoutBeingFarLonger)
{
    const Setting s = GetParam();
    const double bound = tailSeconds (inputsOf (s), rate, block);
    ASSERT_TRUE (std::isfinite (bound));
    // Render well past the bound, so that a sound still above the floor at
    // the bound would be seen.
    const double measured = measuredTail (s, bound + 2.0);
    std::printf ("%s: bound %.2f s, measured %.2f s\n", s.name, bound, measured);
    EXPECT_GT (measured, 0.0);
    EXPECT_GE (bound, measured);
    // Safe, but still a tail a host can use: within four times the truth.
    EXPECT_LE (bound, 4.0 * measured + 2.0);
}

INSTANTIATE_TEST_SUITE_P (
    Engine, TailBound,
    testing::Values (
        // name, spread, repeats, base ms, offset ms, shimmer, diffusion, resonance, cutoff, speeds, oversampling
        Setting { "EchoesOnly", 1.0f, 0.5f, 500.0f, 750.0f, 0.0f, 0.0f, 0.0f, 20000.0f, -0.5f, 2.0f, 0 },
        Setting { "LongFeedbackPingPong", 1.0f, 0.8f, 400.0f, 300.0f, 0.0f, 0.0f, 0.0f, 20000.0f, -0.5f, 2.0f, 0 },
        Setting { "PluginDefaults", 1.0f, 0.5f, 500.0f, 750.0f, 0.75f, 0.75f, 0.0f, 20000.0f, -0.5f, 2.0f, 1 },
        Setting { "HalfShimmerFullDiffusion", 1.0f, 0.3f, 250.0f, 250.0f, 0.5f, 1.0f, 0.0f, 20000.0f, 0.5f, -2.0f, 0 },
        Setting { "ResonantLowCutoff", 1.0f, 0.4f, 300.0f, 100.0f, 0.0f, 0.2f, 0.9f, 300.0f, 1.0f, 1.0f, 0 },
        Setting { "UntransposedResonantShimmer", 1.0f, 0.2f, 200.0f, 200.0f, 0.3f, 0.5f, 0.7f, 2000.0f, 1.0f, -1.0f, 0 },
        Setting { "NoRepeatsDiffusionOnly", 1.0f, 0.0f, 500.0f, 500.0f, 0.2f, 0.5f, 0.0f, 8000.0f, 0.25f, 0.5f, 0 },
        Setting { "UndiffusedUntransposedLoopNoSpread", 0.0f, 0.0f, 300.0f, 200.0f, 0.7f, 0.0f, 0.0f, 20000.0f, 1.0f, 1.0f, 0 },
        Setting { "ReversedHeadsLightDiffusion", 0.5f, 0.0f, 400.0f, 100.0f, 0.6f, 0.1f, 0.3f, 5000.0f, -1.0f, -1.0f, 0 },
        Setting { "SlowHeadsHighShimmer", 1.0f, 0.0f, 600.0f, 300.0f, 0.9f, 1.0f, 0.0f, 20000.0f, 0.25f, -0.25f, 0 },
        Setting { "OctaveUpBothAt8x", 0.3f, 0.6f, 150.0f, 150.0f, 0.6f, 0.6f, 0.5f, 12000.0f, 2.0f, 2.0f, 3 },
        Setting { "LongestEchoesLowShimmer", 1.0f, 0.6f, 2000.0f, 0.0f, 0.1f, 0.3f, 0.0f, 20000.0f, -2.0f, 0.5f, 0 }),
    test_support::CaseName());

TEST (TailLength, IsInfiniteExactlyWhereNothingDecays)
{
    EngineInputs s = defaults();
    s.repeats = 0.5f;
    s.delayBase = 24000;
    s.delayOffset = 36000;
    s.speedLeft = -0.5f;
    s.speedRight = 2.0f;
    s.shimmer = 0.75f;
    s.diffusion = 0.75f;
    s.filterResonance = 0.0f;
    EXPECT_TRUE (std::isfinite (tailSeconds (s, rate, block)));

    const auto infiniteWith = [&] (auto change) {
        EngineInputs changed = s;
        change (changed);
        return std::isinf (tailSeconds (changed, rate, block));
    };
    EXPECT_TRUE (infiniteWith ([] (EngineInputs& t) { t.repeats = 1.0f; }));
    EXPECT_TRUE (infiniteWith ([] (EngineInputs& t) { t.shimmer = 1.0f; }));
    EXPECT_TRUE (infiniteWith ([] (EngineInputs& t) { t.filterResonance = 1.0f; }));
    EXPECT_FALSE (infiniteWith ([] (EngineInputs& t) { t.repeats = 0.99f; }));
    EXPECT_FALSE (infiniteWith ([] (EngineInputs& t) { t.shimmer = 0.99f; }));
    // Nonsense inputs give an answer, never NaN.
    EngineInputs nonsense;
    nonsense.spread = -3.0f;
    nonsense.repeats = std::numeric_limits<float>::quiet_NaN();
    nonsense.delayBase = -5;
    nonsense.delayOffset = -5;
    nonsense.speedLeft = std::numeric_limits<float>::quiet_NaN();
    nonsense.speedRight = 0.0f;
    nonsense.shimmer = std::numeric_limits<float>::quiet_NaN();
    nonsense.diffusion = 7.0f;
    nonsense.filterCutoff = -1.0f;
    nonsense.filterResonance = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE (std::isnan (tailSeconds (nonsense, rate, block)));
}

TEST (TailLength, GrowsWithRepeatsAndEchoTime)
{
    EngineInputs s = defaults();
    s.repeats = 0.3f;
    s.delayBase = 12000;
    s.delayOffset = 2400;
    const double shortTail = tailSeconds (s, rate, block);
    s.repeats = 0.6f;
    const double moreRepeats = tailSeconds (s, rate, block);
    s.delayBase = 48000;
    const double longerEcho = tailSeconds (s, rate, block);
    EXPECT_LT (shortTail, moreRepeats);
    EXPECT_LT (moreRepeats, longerEcho);
}
