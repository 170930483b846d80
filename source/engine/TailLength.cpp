#include "engine/TailLength.h"

#include "engine/Diffuser.h"
#include "engine/Engine.h"
#include "engine/FeedbackNetwork.h"
#include "engine/Vibrato.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tovalen
{

namespace
{
constexpr double fallDb = 90.0;
// Gains above unity along the way (the output gain, stages summed with
// overlapping windows) mean the loops must fall further than 90 dB before
// the output has.
constexpr double headroomDb = 12.0;
// A tail this long is one nobody waits for, and hosts count tails in
// 32-bit sample numbers: call it infinite.
constexpr double longestFiniteTail = 3600.0;
// Latency of the half-band stages at the highest factor, rounded up.
constexpr double oversamplerSeconds = 0.01;
// The 50 ms glides of the gains still running when the input stops.
constexpr double glideSeconds = 0.05;
constexpr double twoPi = 6.283185307179586;

double unit (float v) { return v == v ? std::clamp (static_cast<double> (v), 0.0, 1.0) : 0.0; }

double decibels (double gain) { return 20.0 * std::log10 (gain); }

// Peak gain of the state-variable low-pass with damping R: 1 / (2R sqrt(1 - R^2))
// below R = 1/sqrt(2), where the response first rises above its DC gain of 1.
double resonantPeak (double damping)
{
    if (damping >= std::sqrt (0.5))
        return 1.0;
    return 1.0 / (2.0 * damping * std::sqrt (1.0 - damping * damping));
}

// Time for a loop that multiplies by at most `gain` (below 1) on each trip of
// at most `trip` seconds to fall by `db`, counting the trip that starts it.
double loopFallTime (double gain, double trip, double db)
{
    return trip * (db / -decibels (gain) + 1.0);
}
} // namespace

double tailSeconds (const EngineInputs& s, float sampleRate, int maxBlock)
{
    constexpr double infinite = std::numeric_limits<double>::infinity();
    const double sr = sampleRate > 0.0f ? static_cast<double> (sampleRate) : 48000.0;
    const double repeats = unit (s.repeats);
    const double shimmer = unit (s.shimmer);
    const double diffusion = unit (s.diffusion);
    const double resonance = unit (s.filterResonance);

    if (repeats >= 1.0 || shimmer >= 1.0 || resonance >= 1.0)
        return infinite;

    // The output filter: its resonant peak lifts what the loops leave, and
    // it rings on by itself with the decay rate R x 2 pi fc of its poles.
    const double outputDamping = 1.0 - std::sqrt (std::sqrt (resonance));
    const double outputPeak = resonantPeak (outputDamping);
    const double targetDb = fallDb + headroomDb + decibels (outputPeak);
    const double cutoff = std::clamp (s.filterCutoff == s.filterCutoff ? static_cast<double> (s.filterCutoff) : 20000.0,
                                      1.0, 0.5 * sr);
    const double filterRing = targetDb / (20.0 / std::log (10.0)) / (outputDamping * twoPi * cutoff);

    // Echoes: every trip round either line multiplies by repeats (the spread
    // cross-feed never adds gain) and takes at most the longer echo.
    const long long base = s.delayBase;
    const double longestEcho = static_cast<double> (std::max (echoSamples (static_cast<float> (sr), base),
                                                              echoSamples (static_cast<float> (sr), base + s.delayOffset)))
                             / sr;
    const double echoes = repeats > 0.0 ? loopFallTime (repeats, longestEcho, targetDb) : 0.0;

    // Shimmer path: pre-diffusion, the shimmer loop, the feedback network
    // and post-diffusion, one after the other.
    const double diffused = static_cast<double> (
        longestHeardDelaySeconds (static_cast<float> (diffusion), 1.0f, static_cast<float> (sr), maxBlock));
    double shimmerLoop = 0.0;
    double network = 0.0;
    if (shimmer > 0.0)
    {
        // One trip: the shimmer delay, pre-diffusion, the pitch loop and the
        // rate change. A head sweeping the loop (any speed but 1) plays what
        // was written up to one loop, one echo, ago; a head at speed 1 trails
        // the writes by a few samples.
        const bool sweeping = s.speedLeft != 1.0f || s.speedRight != 1.0f;
        const double trip = static_cast<double> (maxBlock) / sr + static_cast<double> (shimmerDelayMs) / 1000.0 + diffused
                          + (sweeping ? longestEcho : 0.0) + oversamplerSeconds;
        const double centred = 2.0 * shimmer - 1.0;
        const double send = 1.0 - centred * centred * centred * centred;
        double gain = std::sqrt (std::sqrt (shimmer)) * send;

        // What a trip loses besides the send, for the uncorrelated signals the
        // loop carries: pre-diffusion spreads the returned pair over eight
        // channels of which the pitch loop takes two (a quarter of the energy
        // once a whole stage is heard); the spread blend averages the pair;
        // a read head slower than the writes plays only part of the loop.
        const double stages = 8.0 * diffusion;
        const double spreadPart = 0.5 * unit (s.spread);
        const double heard = std::max (std::min (std::fabs (static_cast<double> (s.speedLeft)), 1.0),
                                       std::min (std::fabs (static_cast<double> (s.speedRight)), 1.0));
        const double energyKept = (stages >= 1.0 ? 0.25 : (1.0 - stages) * (1.0 - stages) + 0.25 * stages * stages)
                                * ((1.0 - spreadPart) * (1.0 - spreadPart) + spreadPart * spreadPart)
                                * (heard == heard ? heard : 1.0);
        // The loss is an average, not a bound: count only half of it.
        gain *= std::pow (energyKept, 0.25);

        // The pitch filter's peak: a read speed of -1 or 1 keeps the pitch,
        // so the peak can apply on every trip; transposing heads move the
        // sound off it, and the peak lifts only the first few trips.
        const double pitchResonance = std::pow (std::max (resonance - 0.5, 0.0), 2.0);
        const double pitchPeak = resonantPeak (1.0 - std::sqrt (std::sqrt (pitchResonance)));
        double loopDb = targetDb;
        if (std::fabs (s.speedLeft) == 1.0f || std::fabs (s.speedRight) == 1.0f)
            gain *= pitchPeak;
        else
            loopDb += 3.0 * decibels (pitchPeak);
        if (gain >= 1.0)
            return infinite;

        shimmerLoop = gain > 0.0 ? loopFallTime (gain, trip, loopDb) : trip;
        // Undiffused, each line rings on its own and the longest sets the
        // pace; the more the lines are mixed, the more the sound shares the
        // mean trip of all eight.
        const double longestTrip = static_cast<double> (longestLoopSeconds (static_cast<float> (sr), maxBlock));
        const double meanTrip = static_cast<double> (meanLoopSeconds (static_cast<float> (sr), maxBlock));
        network = loopFallTime (std::sqrt (shimmer), longestTrip - diffusion * (longestTrip - meanTrip), targetDb);
    }
    // The network rings on what the shimmer loop feeds it: the slower of the
    // two sets the fall, the other delays it.
    const double shimmerPath = 2.0 * diffused + std::max (shimmerLoop, network) + 0.5 * std::min (shimmerLoop, network);

    const double vibratos = 2.0 * static_cast<double> (vibratoCapacityMs) / 1000.0;
    const double total = std::max (echoes, shimmerPath) + filterRing + vibratos + glideSeconds;
    return total > longestFiniteTail ? infinite : total;
}

} // namespace tovalen
