#include "engine/Vibrato.h"

#include "engine/DspHelpers.h"

#include <algorithm>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <xmmintrin.h>
#endif

namespace tovalen
{

namespace
{
#if defined(__SSE2__)
// a where mask is set, else b.
inline __m128 select (__m128 mask, __m128 a, __m128 b) { return _mm_or_ps (_mm_and_ps (mask, a), _mm_andnot_ps (mask, b)); }
inline __m128i select (__m128i mask, __m128i a, __m128i b)
{
    return _mm_or_si128 (_mm_and_si128 (mask, a), _mm_andnot_si128 (mask, b));
}

// delay_detail::clampDelay on each lane: NaN and negatives to 0, at most cap.
inline __m128 clampDelays (__m128 d, __m128 cap)
{
    const __m128 atLeastZero = _mm_and_ps (_mm_cmpge_ps (d, _mm_setzero_ps()), d);
    return select (_mm_cmpgt_ps (atLeastZero, cap), cap, atLeastZero);
}

// The settled stereo state of a vibrato stage with the two channels in lanes
// 0 and 1, as the frame loops below carry it from frame to frame.
struct PairState
{
    __m128 x, y;                            // oscillators
    __m128 target, current, step;           // glides
    __m128i remaining;
    __m128 writeGain;
    __m128 delayTimes;
    int writeAt;
};

// What stays fixed through a block.
struct PairConstants
{
    __m128 m, k, sweep, centre, capF, glideF;
    __m128i capI, glideI, glideLeft; // glideLeft: glideSamples - 1
    bool glideLongerThanOne;
    int cap;
    int length;
};

// A stage's constants for a block, its two channels in lanes 0 and 1, with
// the depth ramps as aimed for the block.
PairConstants constantsOf (const VibratoStage& stage, const LinearRamp* ramps)
{
    const DelayLine& delay = *stage.delay;
    PairConstants c {};
    c.cap = capacity (delay);
    c.length = delay.currentLength[0];
    const float C = static_cast<float> (c.cap);
    c.capF = _mm_set1_ps (C);
    c.capI = _mm_set1_epi32 (c.cap);
    c.m = _mm_setr_ps (ramps[0].target, ramps[1].target, 0.0f, 0.0f);
    c.k = _mm_setr_ps (stage.lfo[0].k, stage.lfo[1].k, 0.0f, 0.0f);
    c.sweep = _mm_set1_ps (stage.depthFactor * C);
    c.centre = _mm_set1_ps (0.5f * C);
    c.glideF = _mm_set1_ps (static_cast<float> (delay.glideSamples));
    c.glideI = _mm_set1_epi32 (delay.glideSamples);
    c.glideLeft = _mm_set1_epi32 (delay.glideSamples - 1);
    c.glideLongerThanOne = delay.glideSamples >= 2;
    return c;
}

// A stage's oscillators, glides and write head, its two channels in lanes
// 0 and 1.
PairState stateOf (const VibratoStage& stage)
{
    const DelayLine& delay = *stage.delay;
    PairState p {};
    p.x = _mm_setr_ps (stage.lfo[0].x, stage.lfo[1].x, 0.0f, 0.0f);
    p.y = _mm_setr_ps (stage.lfo[0].y, stage.lfo[1].y, 0.0f, 0.0f);
    p.target = _mm_setr_ps (delay.glide[0].target, delay.glide[1].target, 0.0f, 0.0f);
    p.current = _mm_setr_ps (delay.glide[0].current, delay.glide[1].current, 0.0f, 0.0f);
    p.step = _mm_setr_ps (delay.glide[0].step, delay.glide[1].step, 0.0f, 0.0f);
    p.remaining = _mm_setr_epi32 (delay.glide[0].remaining, delay.glide[1].remaining, 0, 0);
    p.writeGain = _mm_setr_ps (delay.writeFade[0].gain, delay.writeFade[1].gain, 1.0f, 1.0f);
    p.writeAt = delay.writePos[0];
    p.delayTimes = _mm_set1_ps (delay.delayTime);
    return p;
}

// The oscillators and the delay times for one frame.
inline __m128 nextDelayTimes (__m128& x, __m128& y, const PairConstants& k)
{
    // Oscillators (the value before the update), then the delay times.
    const __m128 s = x;
    y = _mm_sub_ps (y, _mm_mul_ps (k.k, s));
    x = _mm_add_ps (s, _mm_mul_ps (k.k, y));
    return _mm_add_ps (_mm_mul_ps (_mm_mul_ps (_mm_mul_ps (k.m, k.m), k.sweep), s), k.centre);
}

inline __m128 nextDelayTimes (PairState& p, const PairConstants& k) { return nextDelayTimes (p.x, p.y, k); }

// The glides' setTarget and next for one frame's delay times: the delays d
// the reads use. Unclamped, d may leave 0..capacity only where the clamp
// would change it; a caller that skips it checks the range afterwards.
template <bool clamped = true>
inline __m128 glideTo (__m128& target, __m128& current, __m128& step, __m128i& remaining, const PairConstants& k,
                       __m128 delayTime)
{
    const __m128 epsilon = _mm_set1_ps (1.1920929e-07f);
    const __m128 smallest = _mm_set1_ps (1.1754944e-38f);
    const __m128 signBit = _mm_set1_ps (-0.0f);
    const __m128i one = _mm_set1_epi32 (1);
    const __m128i zeroI = _mm_setzero_si128();

    // setTarget on the glides: a target not approximately the old one restarts them.
    const __m128 v = clampDelays (delayTime, k.capF);
    const __m128 difference = _mm_andnot_ps (signBit, _mm_sub_ps (v, target));
    const __m128 larger = select (_mm_cmplt_ps (v, target), target, v);
    const __m128 same = _mm_or_ps (_mm_cmple_ps (difference, _mm_mul_ps (larger, epsilon)),
                                   _mm_cmplt_ps (difference, smallest));
    const __m128i restart = _mm_castps_si128 (_mm_andnot_ps (same, _mm_castsi128_ps (_mm_cmpeq_epi32 (zeroI, zeroI))));
    step = select (_mm_castsi128_ps (restart), _mm_div_ps (_mm_sub_ps (v, current), k.glideF), step);
    target = select (_mm_castsi128_ps (restart), v, target);
    remaining = select (restart, k.glideI, remaining);

    // next on the glides.
    const __m128i running = _mm_cmpgt_epi32 (remaining, zeroI);
    const __m128 runningF = _mm_castsi128_ps (running);
    const __m128 value = _mm_add_ps (current, step);
    remaining = _mm_sub_epi32 (remaining, _mm_and_si128 (running, one));
    const __m128 ended = _mm_castsi128_ps (_mm_cmpeq_epi32 (remaining, zeroI));
    current = select (runningF, select (ended, target, value), target);
    const __m128 d = select (runningF, value, target);
    return clamped ? clampDelays (d, k.capF) : d;
}

// True when glideTo would restart the glides of every lane in the mask
// `lanes` (by default 0 and 1, the two channels) at the clamped delay times
// v: v is not approximately the old target.
inline bool bothRestart (__m128 v, __m128 target, int lanes = 3)
{
    const __m128 epsilon = _mm_set1_ps (1.1920929e-07f);
    const __m128 smallest = _mm_set1_ps (1.1754944e-38f);
    const __m128 difference = _mm_andnot_ps (_mm_set1_ps (-0.0f), _mm_sub_ps (v, target));
    // The larger of two non-negative values; for equal ones either will do.
    const __m128 larger = _mm_max_ps (v, target);
    const __m128 same = _mm_or_ps (_mm_cmple_ps (difference, _mm_mul_ps (larger, epsilon)),
                                   _mm_cmplt_ps (difference, smallest));
    return (_mm_movemask_ps (same) & lanes) == 0;
}

inline __m128 glideTo (PairState& p, const PairConstants& k, __m128 delayTime)
{
    return glideTo (p.target, p.current, p.step, p.remaining, k, delayTime);
}

// Ring indices and fraction of a read at delays d behind write positions at
// (as floats), lane by lane as interpolateAt finds them.
inline void readPositions (__m128 at, __m128 d, const PairConstants& k, __m128i& i0, __m128i& i1, __m128& frac)
{
    const __m128i one = _mm_set1_epi32 (1);
    const __m128i zeroI = _mm_setzero_si128();
    __m128 pos = _mm_sub_ps (at, d);
    pos = select (_mm_cmplt_ps (pos, _mm_setzero_ps()), _mm_add_ps (pos, k.capF), pos);
    i0 = _mm_cvttps_epi32 (pos);
    frac = _mm_sub_ps (pos, _mm_cvtepi32_ps (i0));
    i0 = select (_mm_cmpgt_epi32 (k.capI, i0), i0, _mm_sub_epi32 (i0, k.capI));
    i0 = _mm_andnot_si128 (_mm_cmplt_epi32 (i0, zeroI), i0);
    i1 = _mm_add_epi32 (i0, one);
    i1 = _mm_and_si128 (_mm_cmpgt_epi32 (k.capI, i1), i1);
}

// n stereo frames one at a time, each read before its write: the plain
// frame loop, and the reference for framesInTwoPasses.
void framesOneByOne (PairState& p, const PairConstants& k, float* const* ring, float* const* samples, int n)
{
    for (int t = 0; t < n; ++t)
    {
        p.delayTimes = nextDelayTimes (p, k);
        const __m128 d = glideTo (p, k, p.delayTimes);
        __m128i i0, i1;
        __m128 frac;
        readPositions (_mm_set1_ps (static_cast<float> (p.writeAt)), d, k, i0, i1, frac);

        alignas (16) int at0[4];
        alignas (16) int at1[4];
        _mm_store_si128 (reinterpret_cast<__m128i*> (at0), i0);
        _mm_store_si128 (reinterpret_cast<__m128i*> (at1), i1);
        const __m128 s0 = _mm_setr_ps (ring[0][at0[0]], ring[1][at0[1]], 0.0f, 0.0f);
        const __m128 s1 = _mm_setr_ps (ring[0][at1[0]], ring[1][at1[1]], 0.0f, 0.0f);
        const __m128 out = _mm_mul_ps (_mm_add_ps (s0, _mm_mul_ps (_mm_sub_ps (s1, s0), frac)), p.writeGain);

        // Write, then hand the read back.
        ring[0][p.writeAt] = samples[0][t];
        ring[1][p.writeAt] = samples[1][t];
        const int nextAt = p.writeAt + 1;
        p.writeAt = static_cast<unsigned> (nextAt) < static_cast<unsigned> (k.length)
                        ? nextAt
                        : delay_detail::foldInto (nextAt, k.length);
        p.writeGain = _mm_set1_ps (1.0f);
        alignas (16) float lanes[4];
        _mm_store_ps (lanes, out);
        samples[0][t] = lanes[0];
        samples[1][t] = lanes[1];
    }
}

constexpr int twoPassFrames = 128;

// The lowest and highest of each lane over the values it is shown; a lane
// that was shown a NaN reports NaN as its lowest, which fails any range test.
struct LaneRange
{
    __m128 lowest = _mm_set1_ps (std::numeric_limits<float>::infinity());
    __m128 highest = _mm_set1_ps (-std::numeric_limits<float>::infinity());
    __m128 unordered = _mm_setzero_ps();

    void include (__m128 x)
    {
        lowest = _mm_min_ps (lowest, x);
        highest = _mm_max_ps (highest, x);
        unordered = _mm_or_ps (unordered, _mm_cmpunord_ps (x, x));
    }

    void get (float* low, float* high) const
    {
        _mm_store_ps (low, select (unordered, _mm_set1_ps (std::numeric_limits<float>::quiet_NaN()), lowest));
        _mm_store_ps (high, highest);
    }
};

// The oscillators and the glides over n frames in one loop, so that the
// two recurrences overlap; `delays` then holds the glides' (unclamped)
// delays, and `times` and `reads` the ranges of the delay times and of
// those delays. ClampTimes: clamp each delay time as setTarget does; the
// caller may leave it out where all the times are in range. Lanes: the
// lanes in use, which take the restart shortcut only all together (either
// way is glideTo's arithmetic, so each lane gets the same bits).
template <bool ClampTimes, int Lanes = 3>
void glidePass (PairState& p, const PairConstants& k, float* delays, int n, LaneRange& times, LaneRange& reads)
{
    __m128 x = p.x;
    __m128 y = p.y;
    __m128 target = p.target;
    __m128 current = p.current;
    __m128 step = p.step;
    __m128i remaining = p.remaining;
    __m128 delayTime = p.delayTimes;
    for (int t = 0; t < n; ++t)
    {
        delayTime = nextDelayTimes (x, y, k);
        times.include (delayTime);
        __m128 d;
        const __m128 v = ClampTimes ? clampDelays (delayTime, k.capF) : delayTime;
        if (k.glideLongerThanOne && bothRestart (v, target, Lanes))
        {
            // Both glides restart, which with a glide longer than one
            // frame leaves them one step along towards v: glideTo's
            // arithmetic with its choices made.
            step = _mm_div_ps (_mm_sub_ps (v, current), k.glideF);
            target = v;
            remaining = k.glideLeft;
            current = _mm_add_ps (current, step);
            d = current;
        }
        else
            d = glideTo<false> (target, current, step, remaining, k, delayTime);
        reads.include (d);
        _mm_store_ps (delays + 4 * t, d);
    }
    p.x = x;
    p.y = y;
    p.target = target;
    p.current = current;
    p.step = step;
    p.remaining = remaining;
    p.delayTimes = delayTime;
}

// The second pass of a stretch whose delays are known and keep every read
// clear of the stretch's writes: the writes, then all the reads, four
// frames of a channel at a time. delays holds four lanes a frame, the
// left channel's in lane firstLane and the right's in the next. Advances
// the write head.
void playStretch (PairState& p, const PairConstants& k, float* const* ring, float* const* samples, int n,
                  const float* delays, int firstLane = 0)
{
    // The writes: no read below touches these slots.
    const int w = p.writeAt;
    for (int c = 0; c < 2; ++c)
        std::memcpy (ring[c] + w, samples[c], sizeof (float) * static_cast<size_t> (n));

    alignas (16) float gain[4];
    _mm_store_ps (gain, p.writeGain);
    const __m128i laneOffsets = _mm_setr_epi32 (0, 1, 2, 3);
    int t = 0;
    for (; t + 4 <= n; t += 4)
    {
        __m128 d0 = _mm_load_ps (delays + 4 * t);
        __m128 d1 = _mm_load_ps (delays + 4 * t + 4);
        __m128 d2 = _mm_load_ps (delays + 4 * t + 8);
        __m128 d3 = _mm_load_ps (delays + 4 * t + 12);
        _MM_TRANSPOSE4_PS (d0, d1, d2, d3);
        const __m128 at = _mm_cvtepi32_ps (_mm_add_epi32 (_mm_set1_epi32 (w + t), laneOffsets));
        const __m128 perChannel[2] = { firstLane == 0 ? d0 : d2, firstLane == 0 ? d1 : d3 };
        for (int c = 0; c < 2; ++c)
        {
            __m128i i0, i1;
            __m128 frac;
            readPositions (at, perChannel[c], k, i0, i1, frac);
            alignas (16) int at0[4];
            alignas (16) int at1[4];
            _mm_store_si128 (reinterpret_cast<__m128i*> (at0), i0);
            _mm_store_si128 (reinterpret_cast<__m128i*> (at1), i1);
            const float* r = ring[c];
            const __m128 s0 = _mm_setr_ps (r[at0[0]], r[at0[1]], r[at0[2]], r[at0[3]]);
            const __m128 s1 = _mm_setr_ps (r[at1[0]], r[at1[1]], r[at1[2]], r[at1[3]]);
            _mm_storeu_ps (samples[c] + t, _mm_add_ps (s0, _mm_mul_ps (_mm_sub_ps (s1, s0), frac)));
        }
    }
    for (; t < n; ++t)
        for (int c = 0; c < 2; ++c)
            samples[c][t] = delay_detail::interpolateAt (ring[c], w + t, k.cap, delays[4 * t + firstLane + c]);
    // The write gain applies to the stretch's first frame only (a gain of 1
    // would leave the product as it is).
    for (int c = 0; c < 2; ++c)
        if (gain[c] != 1.0f)
            samples[c][0] *= gain[c];

    p.writeAt = w + n == k.length ? 0 : w + n;
    p.writeGain = _mm_set1_ps (1.0f);
}

// Up to twoPassFrames stereo frames that framesOneByOne would play, in two
// passes: first the delays of every frame, then, if none of them reaches a
// slot these frames write (the sweep stays far from both heads), the writes
// and all the reads, four frames of a channel at a time. The same
// operations lane by lane, so the same bits. Returns false, having changed
// nothing, where a read could meet a write; n must not pass the ring's end.
bool framesInTwoPasses (PairState& p, const PairConstants& k, float* const* ring, float* const* samples, int n)
{
    alignas (16) float delays[4 * twoPassFrames];
    // Delay times already inside 0..capacity pass the glides' clamp
    // unchanged, so the pass leaves it out and is run again with it where
    // a time fell outside.
    const float capF = static_cast<float> (k.cap);
    alignas (16) float low[4];
    alignas (16) float high[4];
    PairState next = p;
    LaneRange times, reads;
    glidePass<false> (next, k, delays, n, times, reads);
    times.get (low, high);
    if (! (low[0] >= 0.0f && low[1] >= 0.0f && high[0] <= capF && high[1] <= capF))
    {
        next = p;
        times = LaneRange {};
        reads = LaneRange {};
        glidePass<true> (next, k, delays, n, times, reads);
    }

    // Within this range of the delays the clamp the glide pass skipped
    // would have changed nothing, and no read meets this stretch's writes.
    reads.get (low, high);
    const float nearest = static_cast<float> (n + 2);
    const float farthest = static_cast<float> (k.cap - n - 2);
    for (int c = 0; c < 2; ++c)
        if (! (low[c] > nearest && high[c] < farthest))
            return false;

    playStretch (p, k, ring, samples, n, delays);
    next.writeAt = p.writeAt;
    next.writeGain = p.writeGain;
    p = next;
    return true;
}

// Each stretch's check of framesInTwoPasses on planned delays: no read
// within reach of the stretch's writes.
bool readsStayClear (const PairConstants& k, int frames, const float* delays, int lane, int writeAt)
{
    int at = writeAt;
    for (int t = 0; t < frames;)
    {
        const int n = std::min ({ frames - t, twoPassFrames, k.length - at });
        const float nearest = static_cast<float> (n + 2);
        const float farthest = static_cast<float> (k.cap - n - 2);
        for (int f = t; f < t + n; ++f)
            for (int c = 0; c < 2; ++c)
            {
                const float d = delays[4 * f + lane + c];
                if (! (d > nearest && d < farthest))
                    return false;
            }
        at = at + n == k.length ? 0 : at + n;
        t += n;
    }
    return true;
}

// The frames of one stage from a plan's delays (lanes 2 slot and 2 slot + 1),
// in the stretches processSettledPair would cut, each played as
// framesInTwoPasses plays it. Every stretch is checked before any is
// played (the reads only where the plan's range of delays does not already
// clear the longest stretch): false, with nothing changed, where a stretch
// would need the frame-by-frame way.
bool playPlanned (PairState& p, const PairConstants& k, float* const* ring, float* const* samples, int frames,
                  const VibratoPlan& plan, int slot)
{
    const int lane = 2 * slot;
    // Every stretch then starts inside a ring with no short loop (the head
    // folds to 0 between them), as framesInTwoPasses needs.
    if (! (k.length == k.cap && p.writeAt >= 0 && p.writeAt < k.length))
        return false;
    if (! plan.readsClear[slot] && ! readsStayClear (k, frames, plan.delays, lane, p.writeAt))
        return false;
    for (int t = 0; t < frames;)
    {
        const int n = std::min ({ frames - t, twoPassFrames, k.length - p.writeAt });
        float* part[2] = { samples[0] + t, samples[1] + t };
        playStretch (p, k, ring, part, n, plan.delays + 4 * t, lane);
        t += n;
    }
    return true;
}

// The settled stereo frame loop of process with the two channels in lanes
// 0 and 1: the oscillators, the delay times, the glides' setTarget and next,
// the read positions and the interpolation are the same operations lane by
// lane as the plain loop, so they give the same bits; only the ring reads
// and writes are done per channel. Needs both depth ramps at rest and both
// write heads at one position of one loop length.
void processSettledPair (const VibratoStage& stage, const SignalBuffer& io, VibratoPlan* plan, int slot)
{
    DelayLine& delay = *stage.delay;
    const PairConstants k = constantsOf (stage, stage.ramp);
    float* ring[2] = { delay.storage.channel[0], delay.storage.channel[1] };
    float* samples[2] = { io.channel[0], io.channel[1] };
    PairState p = stateOf (stage);

    const bool planned = plan != nullptr && plan->usable[slot] && plan->frames == io.frames
                      && playPlanned (p, k, ring, samples, io.frames, *plan, slot);
    if (plan != nullptr)
        plan->taken[slot] = planned;
    if (planned)
    {
        const int lane = 2 * slot;
        const auto pair = [lane] (const float* v) { return _mm_setr_ps (v[lane], v[lane + 1], 0.0f, 0.0f); };
        p.x = pair (plan->x);
        p.y = pair (plan->y);
        p.target = pair (plan->target);
        p.current = pair (plan->current);
        p.step = pair (plan->step);
        p.delayTimes = pair (plan->delayTime);
        p.remaining = _mm_setr_epi32 (plan->remaining[lane], plan->remaining[lane + 1], 0, 0);
    }
    else
    {
        // Stretches that end at the ring's end, so that the write head only
        // folds between them; a ring that loops short of its capacity, one frame at a time.
        for (int t = 0; t < io.frames;)
        {
            const int n = std::min ({ io.frames - t, twoPassFrames, k.length - p.writeAt });
            float* at[2] = { samples[0] + t, samples[1] + t };
            const bool wholeRing = k.length == k.cap && p.writeAt >= 0 && n > 0;
            if (! (wholeRing && framesInTwoPasses (p, k, ring, at, n)))
                framesOneByOne (p, k, ring, at, std::max (n, 1));
            t += std::max (n, 1);
        }
    }

    alignas (16) float lanes[4];
    alignas (16) int counts[4];
    _mm_store_si128 (reinterpret_cast<__m128i*> (counts), p.remaining);
    for (int c = 0; c < 2; ++c)
    {
        _mm_store_ps (lanes, p.x);
        stage.lfo[c].x = lanes[c];
        _mm_store_ps (lanes, p.y);
        stage.lfo[c].y = lanes[c];
        LinearRamp& glide = delay.glide[c];
        _mm_store_ps (lanes, p.target);
        glide.target = lanes[c];
        _mm_store_ps (lanes, p.current);
        glide.current = lanes[c];
        _mm_store_ps (lanes, p.step);
        glide.step = lanes[c];
        glide.remaining = counts[c];
        if (io.frames > 0)
            stage.ramp[c].current = stage.ramp[c].target;
        delay.writePos[c] = p.writeAt;
        delay.writeFade[c].gain = 1.0f;
        delay.readFade[c].gain = 1.0f;
    }
    // The plain loop leaves the line's time at the right channel's last one.
    _mm_store_ps (lanes, p.delayTimes);
    delay.delayTime = lanes[1];
}
#endif
} // namespace

namespace
{
// Beyond 0..1 the sweep would leave the line; NaN means no modulation.
float modulationAmount (float modulation) { return modulation >= 0.0f ? std::min (modulation, 1.0f) : 0.0f; }

int rampLengthOf (const DelayLine& delay) { return static_cast<int> (millisecondsToSamples (delay.sampleRate, 50.0f)); }

// Both channels of a stage steady enough for the settled pair path, given
// its depth ramps (already aimed for the block).
bool pairSettled (const VibratoStage& stage, const LinearRamp* ramps)
{
    const DelayLine& delay = *stage.delay;
    if (delay.storage.channels < 2)
        return false;
    for (int c = 0; c < 2; ++c)
        if (! (readSettled (delay, c) && writeSettled (delay, c) && delay.glide[c].initialised && ramps[c].remaining < 1))
            return false;
    return delay.writePos[0] == delay.writePos[1] && delay.currentLength[0] == delay.currentLength[1];
}
} // namespace

void init (VibratoPlan& plan, int maxFrames, MemoryArena& arena)
{
    plan = VibratoPlan {};
    plan.delays = allocArray<float> (arena, 4 * std::max (maxFrames, 0));
    plan.maxFrames = plan.delays != nullptr ? maxFrames : 0;
}

void plan (VibratoPlan& plan, const VibratoStage& first, const VibratoStage& second, float modulation, int frames)
{
    plan.frames = 0;
    plan.usable[0] = plan.usable[1] = false;
    plan.readsClear[0] = plan.readsClear[1] = false;
    plan.taken[0] = plan.taken[1] = false;
#if defined(__SSE2__)
    if (frames <= 0 || frames > plan.maxFrames)
        return;
    // The ramps as process will aim them, on copies: planning changes nothing.
    const float amount = modulationAmount (modulation);
    LinearRamp ramps[2][2] = { { first.ramp[0], first.ramp[1] }, { second.ramp[0], second.ramp[1] } };
    const VibratoStage* stages[2] = { &first, &second };
    for (int s = 0; s < 2; ++s)
    {
        for (auto& ramp : ramps[s])
            setTarget (ramp, amount, rampLengthOf (*stages[s]->delay));
        if (! pairSettled (*stages[s], ramps[s]))
            return;
    }
    if (capacity (*first.delay) != capacity (*second.delay) || first.delay->glideSamples != second.delay->glideSamples)
        return;

    // Both stages side by side: the first in lanes 0 and 1, the second in 2 and 3.
    PairConstants K = constantsOf (first, ramps[0]);
    const PairConstants K2 = constantsOf (second, ramps[1]);
    K.m = _mm_movelh_ps (K.m, K2.m);
    K.k = _mm_movelh_ps (K.k, K2.k);
    K.sweep = _mm_movelh_ps (K.sweep, K2.sweep);
    K.centre = _mm_movelh_ps (K.centre, K2.centre);
    PairState p = stateOf (first);
    const PairState p2 = stateOf (second);
    p.x = _mm_movelh_ps (p.x, p2.x);
    p.y = _mm_movelh_ps (p.y, p2.y);
    p.target = _mm_movelh_ps (p.target, p2.target);
    p.current = _mm_movelh_ps (p.current, p2.current);
    p.step = _mm_movelh_ps (p.step, p2.step);
    p.remaining = _mm_unpacklo_epi64 (p.remaining, p2.remaining);
    p.delayTimes = _mm_movelh_ps (p.delayTimes, p2.delayTimes);

    LaneRange times, reads;
    glidePass<false, 15> (p, K, plan.delays, frames, times, reads);

    // A stage whose delay times all lie within its line needs no clamp, so
    // its planned delays are the ones process would work out.
    alignas (16) float low[4];
    alignas (16) float high[4];
    times.get (low, high);
    for (int s = 0; s < 2; ++s)
        plan.usable[s] = low[2 * s] >= 0.0f && low[2 * s + 1] >= 0.0f && high[2 * s] <= static_cast<float> (K.cap)
                      && high[2 * s + 1] <= static_cast<float> (K.cap);
    // Delays inside (longest stretch + 2, capacity - longest stretch - 2)
    // pass every stretch's check, whatever its length.
    reads.get (low, high);
    const float nearest = static_cast<float> (twoPassFrames + 2);
    const float farthest = static_cast<float> (K.cap - twoPassFrames - 2);
    for (int s = 0; s < 2; ++s)
        plan.readsClear[s] = low[2 * s] > nearest && low[2 * s + 1] > nearest && high[2 * s] < farthest
                          && high[2 * s + 1] < farthest;
    _mm_storeu_ps (plan.x, p.x);
    _mm_storeu_ps (plan.y, p.y);
    _mm_storeu_ps (plan.target, p.target);
    _mm_storeu_ps (plan.current, p.current);
    _mm_storeu_ps (plan.step, p.step);
    _mm_storeu_ps (plan.delayTime, p.delayTimes);
    _mm_storeu_si128 (reinterpret_cast<__m128i*> (plan.remaining), p.remaining);
    plan.frames = frames;
#else
    (void) first;
    (void) second;
    (void) modulation;
    (void) frames;
#endif
}

void process (const VibratoStage& stage, const SignalBuffer& io, float modulation)
{
    process (stage, io, modulation, nullptr, 0);
}

void process (const VibratoStage& stage, const SignalBuffer& io, float modulation, VibratoPlan* plan, int slot)
{
    DelayLine& delay = *stage.delay;
    const float C = static_cast<float> (capacity (delay));
    const float centre = 0.5f * C;
    const float sweep = stage.depthFactor * C;
    const float amount = modulationAmount (modulation);
    const int rampLength = rampLengthOf (delay);
    const int channels = std::min ({ io.channels, 2, delay.storage.channels });

    // The target is the same for the whole block, so aiming once is the
    // same as aiming on every frame.
    for (int c = 0; c < channels; ++c)
        setTarget (stage.ramp[c], amount, rampLength);

#if defined(__SSE2__)
    if (channels == 2 && io.frames > 0 && pairSettled (stage, stage.ramp))
    {
        processSettledPair (stage, io, plan, slot);
        return;
    }
#endif

    for (int c = 0; c < channels; ++c)
    {
        LinearRamp& ramp = stage.ramp[c];
        QuadratureLfo& lfo = stage.lfo[c];
        float* samples = io.channel[c];

        if (! (readSettled (delay, c) && writeSettled (delay, c) && delay.glide[c].initialised) || io.frames <= 0)
        {
            for (int t = 0; t < io.frames; ++t)
            {
                const float m = next (ramp);
                const float s = next (lfo);
                delay.delayTime = m * m * sweep * s + centre;

                const float y = read (delay, c);
                write (delay, c, samples[t]);
                samples[t] = y;
            }
            continue;
        }

        // Settled read and write (the vibrato never jumps or changes length):
        // the same per-frame read and write with the oscillator, the ramp, the
        // glide and the write head held in locals.
        const int cap = capacity (delay);
        const int length = delay.currentLength[c];
        const int glideLength = delay.glideSamples;
        float* ring = delay.storage.channel[c];
        LinearRamp depth = ramp;
        QuadratureLfo osc = lfo;
        LinearRamp glide = delay.glide[c];
        int writeAt = delay.writePos[c];
        float writeGain = delay.writeFade[c].gain;
        float delayTime = delay.delayTime;
        for (int t = 0; t < io.frames; ++t)
        {
            const float m = next (depth);
            const float s = next (osc);
            delayTime = m * m * sweep * s + centre;

            setTarget (glide, delay_detail::clampDelay (delayTime, C), glideLength);
            const float d = delay_detail::clampDelay (next (glide), C);
            const float y = delay_detail::interpolateAt (ring, writeAt, cap, d) * writeGain;

            ring[writeAt] = samples[t];
            const int nextAt = writeAt + 1;
            writeAt = static_cast<unsigned> (nextAt) < static_cast<unsigned> (length) ? nextAt
                                                                                    : delay_detail::foldInto (nextAt, length);
            writeGain = 1.0f;
            samples[t] = y;
        }
        ramp = depth;
        lfo = osc;
        delay.glide[c] = glide;
        delay.writePos[c] = writeAt;
        delay.writeFade[c].gain = 1.0f;
        delay.readFade[c].gain = 1.0f;
        delay.delayTime = delayTime;
    }
}

} // namespace tovalen
