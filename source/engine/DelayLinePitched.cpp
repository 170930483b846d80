// The pitched read of the delay line: a read head travelling through the
// current loop at its own speed while the write head overwrites the loop.
#include "engine/DelayLine.h"

#include "engine/DspHelpers.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tovalen
{

namespace
{
using delay_detail::foldInto;

// What a pitched read works out from the speed and the rate alone.
struct PitchedSpeed
{
    float speed;     // within -4..4
    float advance;   // |speed|, the read head's phase step per output sample
    int fade;        // F, the crossing fade length
    int lead;        // round (F x speed): how far the head travels during a fade
    int step;        // +1 or -1
    bool crossing;   // a head not at unit speed meets the write head
};

PitchedSpeed pitchedSpeed (const DelayLine& line, float v)
{
    // A speed outside the octave range (or NaN) would stall or race the head.
    if (! (v >= -4.0f && v <= 4.0f))
        v = v > 4.0f ? 4.0f : (v < -4.0f ? -4.0f : 0.0f);
    PitchedSpeed ps {};
    ps.speed = v;
    ps.advance = std::fabs (v);
    ps.fade = line.fadeSamples;
    ps.lead = roundHalfAway (static_cast<float> (ps.fade) * v);
    ps.step = v > 0.0f ? 1 : -1;
    ps.crossing = std::fabs (v - 1.0f) > 0.001f;
    return ps;
}

inline float pitchedStep (DelayLine& line, int c, const PitchedSpeed& ps, PitchedReadState& st)
{
    const int L = line.currentLength[c];
    const int F = ps.fade;

    if (st.phase >= 1.0f)
    {
        const int cap = capacity (line);
        // Collision point: a head at e moving at v meets the write head F samples later.
        const int e = foldInto (line.writePos[c] + F - ps.lead, L);
        const float* s = line.storage.channel[c];
        while (st.phase >= 1.0f)
        {
            if (st.fadeOutCount == 0 && st.fadeInCount == 0 && ps.crossing
                && std::fabs (static_cast<float> (st.readIndex) - static_cast<float> (e)) <= 2.0f)
            {
                st.fadeOutCount = F;
                st.fadeInCount = F;
            }

            if (st.readIndex < 0 || st.readIndex >= cap)
                st.readIndex = foldInto (st.readIndex, L);
            st.history[st.historyPos] = s[st.readIndex];
            st.historyPos = static_cast<uint8_t> ((st.historyPos + 1u) & 3u);

            st.readIndex = foldInto (st.readIndex + ps.step, L);
            st.phase -= 1.0f;
        }
    }

    // Catmull-Rom between y1 and y2, oldest sample first in playback order.
    const unsigned p = st.historyPos;
    const float y0 = st.history[p & 3u];
    const float y1 = st.history[(p + 1u) & 3u];
    const float y2 = st.history[(p + 2u) & 3u];
    const float y3 = st.history[(p + 3u) & 3u];
    const float f = st.phase;
    const float out = y1 + f * (0.5f * (y2 - y0)
                                + f * ((y0 + 2.0f * y2) - (2.5f * y1 + 0.5f * y3)
                                       + f * ((1.5f * y1 + 0.5f * y3) - (1.5f * y2 + 0.5f * y0))));

    float g = 1.0f;
    if (st.fadeOutCount > 0)
    {
        g = static_cast<float> (st.fadeOutCount) / static_cast<float> (F);
        st.fadeOutCount -= 1;
    }
    else if (st.fadeInCount > 0)
    {
        g = 1.0f - static_cast<float> (st.fadeInCount) / static_cast<float> (F);
        st.fadeInCount -= 1;
    }

    st.phase += ps.advance;
    return out * line.writeFade[c].gain * g;
}

// The read head of a settled read-write held in locals. The history y0..y3
// is the state's ring read oldest first, so a new sample shifts it along;
// c1..c3 are the Catmull-Rom coefficients of that history, which change only
// when a sample enters it (a head slower than unit speed reuses them).
struct HeadInLocals
{
    int readIndex;
    float phase;
    unsigned ringPos;
    float y0, y1, y2, y3;
    float c1, c2, c3;
};

inline void fit (HeadInLocals& h)
{
    h.c1 = 0.5f * (h.y2 - h.y0);
    h.c2 = (h.y0 + 2.0f * h.y2) - (2.5f * h.y1 + 0.5f * h.y3);
    h.c3 = (1.5f * h.y1 + 0.5f * h.y3) - (1.5f * h.y2 + 0.5f * h.y0);
}

inline void push (HeadInLocals& h, float x)
{
    h.y0 = h.y1;
    h.y1 = h.y2;
    h.y2 = h.y3;
    h.y3 = x;
    ++h.ringPos;
}

// Catmull-Rom between y1 and y2 at the phase, as pitchedStep evaluates it.
inline float interpolate (const HeadInLocals& h)
{
    const float f = h.phase;
    return h.y1 + f * (h.c1 + f * (h.c2 + f * h.c3));
}

HeadInLocals loadHead (const PitchedReadState& st)
{
    HeadInLocals h {};
    h.readIndex = st.readIndex;
    h.phase = st.phase;
    h.ringPos = st.historyPos;
    h.y0 = st.history[h.ringPos & 3u];
    h.y1 = st.history[(h.ringPos + 1u) & 3u];
    h.y2 = st.history[(h.ringPos + 2u) & 3u];
    h.y3 = st.history[(h.ringPos + 3u) & 3u];
    fit (h);
    return h;
}

void storeHead (const HeadInLocals& h, PitchedReadState& st)
{
    const unsigned p = h.ringPos & 3u;
    st.readIndex = h.readIndex;
    st.phase = h.phase;
    st.historyPos = static_cast<uint8_t> (p);
    st.history[p] = h.y0;
    st.history[(p + 1u) & 3u] = h.y1;
    st.history[(p + 2u) & 3u] = h.y2;
    st.history[(p + 3u) & 3u] = h.y3;
}

// How many of the next `most` frames of a steady read-write, with no
// crossing fade under way and the write gain settled (1, or 0 while the loop
// is cleared), need none of the per-frame checks: neither head nor the
// collision point reaches the loop's end, and a crossing head stays more
// than two samples from the collision point. The
// bounds are generous (any frame may take the most reads one can), so 0 only
// means "check this frame".
int uncheckedFrames (const HeadInLocals& h, const PitchedSpeed& ps, int writeAt, int e, int L, int most)
{
    if (! (h.phase >= 0.0f && h.phase < 8.0f) || h.readIndex < 0 || h.readIndex >= L || writeAt < 0)
        return 0;
    // Reads in one frame: those the carried phase owes, then at most
    // advance + 1, and one more for a phase sum that rounds up.
    const int readsPerFrame = static_cast<int> (h.phase) + static_cast<int> (ps.advance) + 2;
    int m = std::min ({ most, L - 1 - writeAt, L - 1 - e });
    const int room = ps.step > 0 ? L - 1 - h.readIndex : h.readIndex;
    m = std::min (m, room / readsPerFrame);
    if (ps.crossing)
    {
        // The distance to the collision point changes by at most
        // readsPerFrame + 1 a frame, and by readsPerFrame within one.
        const int gap = std::abs (h.readIndex - e) - readsPerFrame - 3;
        m = std::min (m, gap / (readsPerFrame + 1));
    }
    return m;
}

// What a stretch writes and plays: while the loop is being cleared both
// are multiplied by the write gain of 0, as write and pitchedStep do.
template <bool Clearing>
inline float written (float x)
{
    return Clearing ? x * 0.0f : x;
}

#if defined(__SSE2__)
template <bool Clearing>
inline __m128 written (__m128 x)
{
    return Clearing ? _mm_mul_ps (x, _mm_setzero_ps()) : x;
}
#endif

// m frames of the settled read-write that uncheckedFrames allows: each frame
// reads what the phase owes, interpolates, and writes the input at the write
// head, as the checked loop does, with nothing to fold, fade or arm. The
// caller moves the write head on by m.
template <bool Clearing>
void readWriteRun (HeadInLocals& head, float* s, int writeAt, const PitchedSpeed& ps, float* samples, int m)
{
    HeadInLocals h = head;
    const int step = ps.step;
    const float advance = ps.advance;
    float* w = s + writeAt;
    for (int t = 0; t < m; ++t)
    {
        if (h.phase >= 1.0f)
        {
            do
            {
                push (h, s[h.readIndex]);
                h.readIndex += step;
                h.phase -= 1.0f;
            } while (h.phase >= 1.0f);
            fit (h);
        }
        const float y = interpolate (h);
        h.phase += advance;
        w[t] = written<Clearing> (samples[t]);
        samples[t] = written<Clearing> (y);
    }
    head = h;
}

#if defined(__SSE2__)
// The Catmull-Rom fit and interpolation of four frames, one a lane: frame
// j's history is the four ring samples from q[j] on in playback order (Step
// apart) and its phase is lane j of f. The operations of fit and
// interpolate, lane by lane, so the same bits.
template <int Step>
inline __m128 interpolateFour (const float* const* q, __m128 f)
{
    const __m128 half = _mm_set1_ps (0.5f);
    const __m128 two = _mm_set1_ps (2.0f);
    const __m128 twoAndHalf = _mm_set1_ps (2.5f);
    const __m128 oneAndHalf = _mm_set1_ps (1.5f);
    const __m128 y0 = _mm_setr_ps (q[0][0], q[1][0], q[2][0], q[3][0]);
    const __m128 y1 = _mm_setr_ps (q[0][Step], q[1][Step], q[2][Step], q[3][Step]);
    const __m128 y2 = _mm_setr_ps (q[0][2 * Step], q[1][2 * Step], q[2][2 * Step], q[3][2 * Step]);
    const __m128 y3 = _mm_setr_ps (q[0][3 * Step], q[1][3 * Step], q[2][3 * Step], q[3][3 * Step]);
    const __m128 c1 = _mm_mul_ps (half, _mm_sub_ps (y2, y0));
    const __m128 c2 = _mm_sub_ps (_mm_add_ps (y0, _mm_mul_ps (two, y2)),
                                  _mm_add_ps (_mm_mul_ps (twoAndHalf, y1), _mm_mul_ps (half, y3)));
    const __m128 c3 = _mm_sub_ps (_mm_add_ps (_mm_mul_ps (oneAndHalf, y1), _mm_mul_ps (half, y3)),
                                  _mm_add_ps (_mm_mul_ps (oneAndHalf, y2), _mm_mul_ps (half, y0)));
    return _mm_add_ps (y1, _mm_mul_ps (f, _mm_add_ps (c1, _mm_mul_ps (f, _mm_add_ps (c2, _mm_mul_ps (f, c3))))));
}

// The head's history after its reads: the four samples before the read index.
inline void refillHistory (HeadInLocals& h, const float* s, int step)
{
    h.y0 = s[h.readIndex - 4 * step];
    h.y1 = s[h.readIndex - 3 * step];
    h.y2 = s[h.readIndex - 2 * step];
    h.y3 = s[h.readIndex - step];
    fit (h);
}

// At a whole-number speed every frame reads `stride` samples and leaves the
// phase where it found it, so each frame's output is a function of its own
// four history samples in the ring: four frames at a time, each lane a frame
// of readWriteRun. Needs the phase at that fixed point, a history read in
// order from the ring, and no read of a slot written on the way; the caller
// moves the write head on.
template <int Step, bool Clearing>
void readWriteFourFrames (HeadInLocals& h, float* s, int writeAt, int stride, float* samples, int groups)
{
    const __m128 f = _mm_set1_ps (h.phase - static_cast<float> (stride));
    const int frameStep = Step * stride;
    // The oldest history sample of the next frame, in the ring.
    const float* q[4] = { s + h.readIndex + Step * (stride - 4), nullptr, nullptr, nullptr };
    float* w = s + writeAt;
    for (int g = 0; g < 4 * groups; g += 4)
    {
        q[1] = q[0] + frameStep;
        q[2] = q[1] + frameStep;
        q[3] = q[2] + frameStep;
        const __m128 out = interpolateFour<Step> (q, f);
        q[0] = q[3] + frameStep;
        _mm_storeu_ps (w + g, written<Clearing> (_mm_loadu_ps (samples + g)));
        _mm_storeu_ps (samples + g, written<Clearing> (out));
    }
    const int frames = 4 * groups;
    h.readIndex += frameStep * frames;
    h.ringPos += static_cast<unsigned> (stride * frames);
    refillHistory (h, s, Step);
}

// Any speed, in groups of four frames: the phase alone is stepped frame by
// frame first, as readWriteRun steps it, noting where each frame's reads
// leave the head and its phase; then the frames interpolate four at a time
// from the ring. Same needs as readWriteFourFrames bar the settled phase.
// Returns the frames played, a multiple of four.
template <int Step, bool Clearing>
int readWriteFramesInFours (HeadInLocals& h, float* s, int writeAt, float advance, float* samples, int m)
{
    constexpr int chunk = 64;
    alignas (16) float phases[chunk];
    const float* heads[chunk];
    int done = 0;
    while (m - done >= 4)
    {
        const int n = std::min (chunk, (m - done) & ~3);
        int readIndex = h.readIndex;
        float phase = h.phase;
        unsigned reads = 0;
        for (int t = 0; t < n; ++t)
        {
            while (phase >= 1.0f)
            {
                readIndex += Step;
                phase -= 1.0f;
                ++reads;
            }
            phases[t] = phase;
            heads[t] = s + readIndex - 4 * Step;
            phase += advance;
        }

        float* w = s + writeAt + done;
        float* io = samples + done;
        for (int g = 0; g < n; g += 4)
        {
            const __m128 out = interpolateFour<Step> (heads + g, _mm_load_ps (phases + g));
            _mm_storeu_ps (w + g, written<Clearing> (_mm_loadu_ps (io + g)));
            _mm_storeu_ps (io + g, written<Clearing> (out));
        }
        h.readIndex = readIndex;
        h.phase = phase;
        h.ringPos += reads;
        done += n;
    }
    refillHistory (h, s, Step);
    return done;
}
#endif

// An unchecked stretch of m frames, as readWriteRun plays it; once the
// history comes from this stretch, where no read meets a write, four
// frames at a time.
template <bool Clearing>
void playUnchecked (HeadInLocals& h, float* s, int writeAt, const PitchedSpeed& ps, float* samples, int m)
{
#if defined(__SSE2__)
    // The reads of the stretch against the slots it writes. Each frame's
    // phase sum rounds by at most 2^-22 (phases stay below 8), so m frames
    // read no more than phase + m x (advance + 2^-22).
    const int reads = static_cast<int> (static_cast<double> (h.phase) + m * (static_cast<double> (ps.advance) + 1.0e-6)) + 2;
    const int lowest = ps.step > 0 ? h.readIndex : h.readIndex - reads;
    const int highest = ps.step > 0 ? h.readIndex + reads : h.readIndex;
    if (m >= 16 && ps.advance > 0.0f && (highest < writeAt || lowest >= writeAt + m))
    {
        // Frames until four reads of this stretch fill the history.
        const unsigned firstRead = h.ringPos;
        int done = 0;
        while (done < m && h.ringPos - firstRead < 4u)
        {
            readWriteRun<Clearing> (h, s, writeAt + done, ps, samples + done, 1);
            ++done;
        }
        const int stride = static_cast<int> (ps.advance);
        if (stride >= 1 && static_cast<float> (stride) == ps.advance && done < m)
        {
            // One frame more settles the phase.
            readWriteRun<Clearing> (h, s, writeAt + done, ps, samples + done, 1);
            ++done;
            const float f = h.phase - static_cast<float> (stride);
            if (f >= 0.0f && f < 1.0f && f + ps.advance == h.phase)
            {
                const int groups = (m - done) / 4;
                if (ps.step > 0)
                    readWriteFourFrames<1, Clearing> (h, s, writeAt + done, stride, samples + done, groups);
                else
                    readWriteFourFrames<-1, Clearing> (h, s, writeAt + done, stride, samples + done, groups);
                done += 4 * groups;
            }
        }
        done += ps.step > 0 ? readWriteFramesInFours<1, Clearing> (h, s, writeAt + done, ps.advance, samples + done, m - done)
                            : readWriteFramesInFours<-1, Clearing> (h, s, writeAt + done, ps.advance, samples + done, m - done);
        readWriteRun<Clearing> (h, s, writeAt + done, ps, samples + done, m - done);
        return;
    }
#endif
    readWriteRun<Clearing> (h, s, writeAt, ps, samples, m);
}

// n frames of the pitched read-write while the loop length stays put: a
// settled write (gain 1 after the first write), or with Clearing, n frames
// inside the pass that clears a new loop (gain 0 throughout, the count not
// running out). The heads and the history live in locals.
template <bool Clearing>
void readWriteSteady (DelayLine& line, int c, const PitchedSpeed& ps, PitchedReadState& st, float* samples, int n)
{
    if (n <= 0)
        return;

    const int cap = capacity (line);
    const int L = line.currentLength[c];
    const int F = ps.fade;
    const float Ff = static_cast<float> (F);
    float* s = line.storage.channel[c];
    int writeAt = line.writePos[c];
    float writeGain = line.writeFade[c].gain;
    int fadeOut = st.fadeOutCount;
    int fadeIn = st.fadeInCount;
    HeadInLocals head = loadHead (st);

    // The collision point moves with the write head, one slot a frame round
    // the loop; kept in step rather than folded afresh.
    int e = foldInto (writeAt + F - ps.lead, L);
    // A head left outside the ring (a loop that shrank) is folded back at its
    // first read; every step after that folds into the loop.
    bool mayBeOutside = head.readIndex < 0 || head.readIndex >= cap;

    for (int t = 0; t < n;)
    {
        // Most frames need none of the checks below: run them in one go.
        if (fadeOut == 0 && fadeIn == 0 && writeGain == written<Clearing> (1.0f))
        {
            const int m = uncheckedFrames (head, ps, writeAt, e, L, n - t);
            if (m > 0)
            {
                playUnchecked<Clearing> (head, s, writeAt, ps, samples + t, m);
                writeAt += m;
                e += m;
                t += m;
                continue;
            }
        }

        if (head.phase >= 1.0f)
        {
            while (head.phase >= 1.0f)
            {
                // Within two samples of the collision point; positions stay
                // below 2^24, so this is the float comparison, exactly.
                if (fadeOut == 0 && fadeIn == 0 && ps.crossing
                    && static_cast<unsigned> (head.readIndex - e + 2) <= 4u)
                {
                    fadeOut = F;
                    fadeIn = F;
                }
                if (mayBeOutside)
                {
                    if (head.readIndex < 0 || head.readIndex >= cap)
                        head.readIndex = foldInto (head.readIndex, L);
                    mayBeOutside = false;
                }
                push (head, s[head.readIndex]);
                head.readIndex = foldInto (head.readIndex + ps.step, L);
                head.phase -= 1.0f;
            }
            fit (head);
        }

        const float out = interpolate (head);
        float g = 1.0f;
        if (fadeOut > 0)
        {
            g = static_cast<float> (fadeOut) / Ff;
            fadeOut -= 1;
        }
        else if (fadeIn > 0)
        {
            g = 1.0f - static_cast<float> (fadeIn) / Ff;
            fadeIn -= 1;
        }
        head.phase += ps.advance;
        const float y = out * writeGain * g;

        s[writeAt] = written<Clearing> (samples[t]);
        const int next = writeAt + 1;
        writeAt = static_cast<unsigned> (next) < static_cast<unsigned> (L) ? next : foldInto (next, L);
        e = e + 1 == L ? 0 : e + 1;
        writeGain = written<Clearing> (1.0f);
        samples[t] = y;
        ++t;
    }

    line.writePos[c] = writeAt;
    line.writeFade[c].gain = written<Clearing> (1.0f);
    if (Clearing)
        line.writeFade[c].counter -= n;
    st.fadeOutCount = fadeOut;
    st.fadeInCount = fadeIn;
    storeHead (head, st);
}
} // namespace

float pitchedRead (DelayLine& line, int c, float v, PitchedReadState& st)
{
    return pitchedStep (line, c, pitchedSpeed (line, v), st);
}

void pitchedReadWrite (DelayLine& line, int c, float v, PitchedReadState& st, float* samples, int n)
{
    const PitchedSpeed ps = pitchedSpeed (line, v);
    if (writeSettled (line, c))
    {
        readWriteSteady<false> (line, c, ps, st, samples, n);
        return;
    }
    for (int t = 0; t < n;)
    {
        // The pass that clears a new loop keeps its length and its write
        // gain of 0 until the count runs out.
        const FadeState& fade = line.writeFade[c];
        if (fade.state == FadeMode::clear && fade.counter > 1 && fade.gain == 0.0f)
        {
            const int k = std::min (n - t, fade.counter - 1);
            readWriteSteady<true> (line, c, ps, st, samples + t, k);
            t += k;
            continue;
        }
        const float y = pitchedStep (line, c, ps, st);
        write (line, c, samples[t]);
        samples[t] = y;
        ++t;
    }
}


} // namespace tovalen
