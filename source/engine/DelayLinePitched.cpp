// The pitched read of the delay line: a read head travelling through the
// current loop at its own speed while the write head overwrites the loop.
#include "engine/DelayLine.h"

#include "engine/DspHelpers.h"

#include <cmath>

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
} // namespace

float pitchedRead (DelayLine& line, int c, float v, PitchedReadState& st)
{
    return pitchedStep (line, c, pitchedSpeed (line, v), st);
}

void pitchedReadWrite (DelayLine& line, int c, float v, PitchedReadState& st, float* samples, int n)
{
    const PitchedSpeed ps = pitchedSpeed (line, v);
    if (! writeSettled (line, c))
    {
        for (int t = 0; t < n; ++t)
        {
            const float y = pitchedStep (line, c, ps, st);
            write (line, c, samples[t]);
            samples[t] = y;
        }
        return;
    }
    if (n <= 0)
        return;

    // Settled write: nothing inside this loop can start a length change, so
    // the loop length stays put and the write gain is 1 after the first write.
    // The heads and the history live in locals; history y0..y3 is the ring
    // read oldest first, so a new sample shifts it along.
    const int cap = capacity (line);
    const int L = line.currentLength[c];
    const int F = ps.fade;
    const float Ff = static_cast<float> (F);
    float* s = line.storage.channel[c];
    int writeAt = line.writePos[c];
    float writeGain = line.writeFade[c].gain;
    int readIndex = st.readIndex;
    float phase = st.phase;
    int fadeOut = st.fadeOutCount;
    int fadeIn = st.fadeInCount;
    unsigned ringPos = st.historyPos;
    float y0 = st.history[ringPos & 3u];
    float y1 = st.history[(ringPos + 1u) & 3u];
    float y2 = st.history[(ringPos + 2u) & 3u];
    float y3 = st.history[(ringPos + 3u) & 3u];

    // The Catmull-Rom polynomial's coefficients change only when a sample
    // enters the history: a head slower than unit speed reuses them.
    float c1 = 0.0f, c2 = 0.0f, c3 = 0.0f;
    const auto fit = [&] {
        c1 = 0.5f * (y2 - y0);
        c2 = (y0 + 2.0f * y2) - (2.5f * y1 + 0.5f * y3);
        c3 = (1.5f * y1 + 0.5f * y3) - (1.5f * y2 + 0.5f * y0);
    };
    fit();

    // The collision point moves with the write head, one slot a frame round
    // the loop; kept in step rather than folded afresh.
    int e = foldInto (writeAt + F - ps.lead, L);
    // A head left outside the ring (a loop that shrank) is folded back at its
    // first read; every step after that folds into the loop.
    bool mayBeOutside = readIndex < 0 || readIndex >= cap;

    for (int t = 0; t < n; ++t)
    {
        if (phase >= 1.0f)
        {
            while (phase >= 1.0f)
            {
                // Within two samples of the collision point; positions stay
                // below 2^24, so this is the float comparison, exactly.
                if (fadeOut == 0 && fadeIn == 0 && ps.crossing && static_cast<unsigned> (readIndex - e + 2) <= 4u)
                {
                    fadeOut = F;
                    fadeIn = F;
                }
                if (mayBeOutside)
                {
                    if (readIndex < 0 || readIndex >= cap)
                        readIndex = foldInto (readIndex, L);
                    mayBeOutside = false;
                }
                y0 = y1;
                y1 = y2;
                y2 = y3;
                y3 = s[readIndex];
                ++ringPos;
                readIndex = foldInto (readIndex + ps.step, L);
                phase -= 1.0f;
            }
            fit();
        }

        const float f = phase;
        const float out = y1 + f * (c1 + f * (c2 + f * c3));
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
        phase += ps.advance;
        const float y = out * writeGain * g;

        s[writeAt] = samples[t];
        const int next = writeAt + 1;
        writeAt = static_cast<unsigned> (next) < static_cast<unsigned> (L) ? next : foldInto (next, L);
        e = e + 1 == L ? 0 : e + 1;
        writeGain = 1.0f;
        samples[t] = y;
    }

    line.writePos[c] = writeAt;
    line.writeFade[c].gain = 1.0f;
    st.readIndex = readIndex;
    st.phase = phase;
    st.fadeOutCount = fadeOut;
    st.fadeInCount = fadeIn;
    ringPos &= 3u;
    st.historyPos = static_cast<uint8_t> (ringPos);
    st.history[ringPos] = y0;
    st.history[(ringPos + 1u) & 3u] = y1;
    st.history[(ringPos + 2u) & 3u] = y2;
    st.history[(ringPos + 3u) & 3u] = y3;
}

} // namespace tovalen
