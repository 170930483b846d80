#include "engine/Oversampler.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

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

#if defined(__SSE2__)
// Both branches of both channels as one four-lane vector, lanes
// (channel 0 branch 0, channel 0 branch 1, channel 1 branch 0, channel 1 branch 1).
// Each lane does the very operations of runBranch, so results are the same
// to the bit. A branch with fewer sections than the longest one (an odd
// coefficient count) passes its value through the extra sections unchanged;
// its state slot at its own section count then receives the branch output,
// as runBranch's last assignment does, and later slots are never stored back.
struct LaneBank
{
    __m128 a[HalfbandStage::maxSections];
    __m128 active[HalfbandStage::maxSections];
    __m128 s[HalfbandStage::maxSections + 1];
    int sections[4];
    int longest;
    bool ragged;
};

int sectionCount (const HalfbandStage& stage, int branch)
{
    return std::max (0, (stage.count - branch + 1) / 2);
}

void loadBank (LaneBank& bank, const HalfbandStage* stages)
{
    alignas (16) float lanes[4];
    bank.longest = 0;
    for (int lane = 0; lane < 4; ++lane)
    {
        bank.sections[lane] = sectionCount (stages[lane / 2], lane % 2);
        bank.longest = std::max (bank.longest, bank.sections[lane]);
    }
    bank.ragged = false;
    for (int lane = 0; lane < 4; ++lane)
        bank.ragged = bank.ragged || bank.sections[lane] != bank.longest;

    for (int k = 0; k < bank.longest; ++k)
    {
        for (int lane = 0; lane < 4; ++lane)
        {
            const HalfbandStage& stage = stages[lane / 2];
            const int i = 2 * k + lane % 2;
            lanes[lane] = i < stage.count ? stage.a[i] : 0.0f;
        }
        bank.a[k] = _mm_load_ps (lanes);
        for (int lane = 0; lane < 4; ++lane)
        {
            const uint32_t bits = k < bank.sections[lane] ? 0xffffffffu : 0u;
            std::memcpy (&lanes[lane], &bits, sizeof (float));
        }
        bank.active[k] = _mm_load_ps (lanes);
    }
    for (int k = 0; k <= bank.longest; ++k)
    {
        for (int lane = 0; lane < 4; ++lane)
            lanes[lane] = stages[lane / 2].branch[lane % 2][k];
        bank.s[k] = _mm_load_ps (lanes);
    }
}

void storeBank (const LaneBank& bank, HalfbandStage* stages)
{
    alignas (16) float lanes[4];
    for (int k = 0; k <= bank.longest; ++k)
    {
        _mm_store_ps (lanes, bank.s[k]);
        for (int lane = 0; lane < 4; ++lane)
            if (k <= bank.sections[lane])
                stages[lane / 2].branch[lane % 2][k] = lanes[lane];
    }
}

// sections > 0 fixes the section count at compile time so that the states
// stay in registers; 0 takes it from the bank.
template <bool ragged, int sections>
inline __m128 runLanes (LaneBank& bank, __m128 x)
{
    const int longest = sections > 0 ? sections : bank.longest;
    for (int k = 0; k < longest; ++k)
    {
        __m128 y = _mm_add_ps (_mm_mul_ps (_mm_sub_ps (x, bank.s[k + 1]), bank.a[k]), bank.s[k]);
        if (ragged)
            y = _mm_or_ps (_mm_and_ps (bank.active[k], y), _mm_andnot_ps (bank.active[k], x));
        bank.s[k] = x;
        x = y;
    }
    bank.s[longest] = x;
    return x;
}

template <bool ragged, int sections>
void doubleLanes (LaneBank& bank, const float* in0, const float* in1, float* out0, float* out1, int n)
{
    for (int t = 0; t < n; ++t)
    {
        const __m128 x = _mm_set_ps (in1[t], in1[t], in0[t], in0[t]);
        const __m128 y = runLanes<ragged, sections> (bank, x);
        _mm_storel_pi (reinterpret_cast<__m64*> (out0 + 2 * t), y);
        _mm_storeh_pi (reinterpret_cast<__m64*> (out1 + 2 * t), y);
    }
}

// Output t is stored only after inputs 2t and 2t + 1 of both channels are read,
// so the output may overwrite the input as in the scalar loop.
template <bool ragged, int sections>
void halveLanes (LaneBank& bank, const float* in0, const float* in1, float* out0, float* out1, int n)
{
    const __m128 half = _mm_set1_ps (0.5f);
    for (int t = 0; t < n; ++t)
    {
        // (u0, u1) of each channel, swapped so that u1 feeds branch 0.
        __m128 u = _mm_loadl_pi (_mm_setzero_ps(), reinterpret_cast<const __m64*> (in0 + 2 * t));
        u = _mm_loadh_pi (u, reinterpret_cast<const __m64*> (in1 + 2 * t));
        u = _mm_shuffle_ps (u, u, _MM_SHUFFLE (2, 3, 0, 1));
        const __m128 y = runLanes<ragged, sections> (bank, u);
        const __m128 sum = _mm_mul_ps (half, _mm_add_ps (y, _mm_shuffle_ps (y, y, _MM_SHUFFLE (2, 3, 0, 1))));
        out0[t] = _mm_cvtss_f32 (sum);
        out1[t] = _mm_cvtss_f32 (_mm_shuffle_ps (sum, sum, _MM_SHUFFLE (2, 2, 2, 2)));
    }
}

// Runs `kernel` on the stages' lanes, instantiated for the bank's section
// layout so the inner loops are unrolled.
template <typename Kernel>
void runStereo (HalfbandStage* stages, Kernel&& kernel)
{
    using std::integral_constant;
    LaneBank bank {};
    loadBank (bank, stages);
    // The steep, medium and light stages have 6 + 6, 2 + 2 and 2 + 1 sections.
    if (! bank.ragged && bank.longest == 6)
        kernel (bank, integral_constant<bool, false> {}, integral_constant<int, 6> {});
    else if (! bank.ragged && bank.longest == 2)
        kernel (bank, integral_constant<bool, false> {}, integral_constant<int, 2> {});
    else if (bank.ragged && bank.longest == 2)
        kernel (bank, integral_constant<bool, true> {}, integral_constant<int, 2> {});
    else if (bank.ragged)
        kernel (bank, integral_constant<bool, true> {}, integral_constant<int, 0> {});
    else
        kernel (bank, integral_constant<bool, false> {}, integral_constant<int, 0> {});
    storeBank (bank, stages);
}

void doubleStereo (HalfbandStage* stages, const float* in0, const float* in1, float* out0, float* out1, int n)
{
    runStereo (stages, [=] (LaneBank& bank, auto ragged, auto sections) {
        doubleLanes<decltype (ragged)::value, decltype (sections)::value> (bank, in0, in1, out0, out1, n);
    });
}

void halveStereo (HalfbandStage* stages, const float* in0, const float* in1, float* out0, float* out1, int n)
{
    runStereo (stages, [=] (LaneBank& bank, auto ragged, auto sections) {
        halveLanes<decltype (ragged)::value, decltype (sections)::value> (bank, in0, in1, out0, out1, n);
    });
}
#endif

SignalBuffer doubleInto (HalfbandStage* stages, const SignalBuffer& src, const SignalBuffer& dst)
{
    const int n = src.frames;
    SignalBuffer out = frameRange (dst, 0, 2 * n);
    out.channels = std::min (src.channels, oversamplerChannels);
#if defined(__SSE2__)
    if (out.channels == 2)
    {
        doubleStereo (stages, src.channel[0], src.channel[1], out.channel[0], out.channel[1], n);
        return out;
    }
#endif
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
#if defined(__SSE2__)
    if (out.channels == 2)
    {
        halveStereo (stages, src.channel[0], src.channel[1], out.channel[0], out.channel[1], n);
        return out;
    }
#endif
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
