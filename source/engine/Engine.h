#pragma once

#include "engine/CrossMix.h"
#include "engine/CrossfadeMixer.h"
#include "engine/DelayLine.h"
#include "engine/Diffuser.h"
#include "engine/EngineInputs.h"
#include "engine/FeedbackNetwork.h"
#include "engine/LinearRamp.h"
#include "engine/LowPassFilter.h"
#include "engine/MemoryArena.h"
#include "engine/Oversampler.h"
#include "engine/Vibrato.h"
#include "engine/QuadratureLfo.h"
#include "engine/SignalBuffer.h"

#include <cstdint>

namespace tovalen
{

// The block length the plug-in prepares the engine for, whatever the host
// announces. It sets the feedback network's loop delay and the shortest
// diffuser delays, so it is part of the sound: a fixed value keeps the sound
// the same at every host buffer size. Longer host blocks are cut into pieces.
constexpr int engineBlockLength = 512;

// The whole engine: one plain record that lives at the start of the
// processor's arena, built by tovalen_prepare and run by tovalen_main.
// It holds no constructors that matter: prepare writes every field.
struct EngineState
{
    EngineInputs inputs; // written by the processor at every refresh

    // Echo loop.
    DelayLine mainLeft, mainRight; // 1 channel each, 2 s
    SignalBuffer echoOut;          // 2 x maxBlock: echoes, already scaled by the feedback gain
    SignalBuffer echoFeedback;     // 2 x maxBlock: what the settled echo loop writes back
    LinearRamp inputGainRamp, feedbackRamp, spreadRamp;

    // Pitch and shimmer path, output filter and vibratos.
    Diffuser diffuserPre;
    SignalBuffer wide; // 8 x maxBlock
    Oversampler oversampler;
    LowPassFilter pitchFilter;
    LinearRamp shimmerSendRamp, pitchGainRamp;
    DelayLine pitchLoop; // 2 channels, 16 s
    PitchedReadState pitchReadState[2];
    CrossMix spreadMix;
    DelayLine shimmerDelay; // 2 channels, maxBlock + 250 ms
    Diffuser diffuserPost;
    FeedbackNetwork feedbackNetwork;
    CrossfadeMixer shimmerMixer; // 8 channels
    LowPassFilter outputFilter;
    QuadratureLfo vibratoLfo[4]; // input left, input right, output left, output right
    DelayLine outputVibratoDelay, inputVibratoDelay;
    LinearRamp vibratoRamp[4];
    VibratoPlan vibratoPlan; // both vibratos' delays for the block, worked out together

    CrossfadeMixer dryMixer; // 2 channels
    float sampleRate;        // base rate; 0 while the engine is not prepared
    int32_t lastOversample;  // exponent of the previous block; -1 after prepare

    // The arena span prepare carved, so that the state can be cleared and
    // rebuilt in place, without allocating, if it is ever poisoned.
    MemoryArena carvedFrom; // the arena as prepare found it
    uint32_t carvedEnd;     // arena.used when prepare finished
    int maxBlock;
};

// Builds every component from the arena for this rate and maximum block
// length, starting from silence. If the arena runs out, the record stays
// unprepared (tovalen_main then leaves the audio untouched) and
// arena.exhausted tells the caller to retry with a larger arena.
void tovalen_prepare (EngineState& engine, float sampleRate, int maxBlock, MemoryArena& arena);

// Arena bytes that tovalen_prepare takes at this rate and maximum block,
// the engine record (allocated first) included: the same allocation
// sequence run against a measuring arena. 0 when it cannot be measured.
uint32_t arenaBytes (float sampleRate, int maxBlock);

// Processes a stereo block in place. Blocks longer than maxBlock or
// blockCap are processed in pieces. NaN and infinite input samples count as
// silence; should the output ever turn non-finite all the same, the engine
// clears its state (keeping its inputs), outputs silence for that piece and
// carries on.
void tovalen_main (EngineState& engine, const SignalBuffer& io);

// Clears every delay, filter and ramp back to the state right after prepare,
// in place and without allocating; the input fields keep their values.
void tovalen_clear (EngineState& engine);

// Longest block tovalen_main may be given at once: no block may outrun the
// shortest delay that is processed a whole block at a time.
int blockCap (const EngineState& engine);

// The echo time in samples the engine plays for a requested one: at least
// 20 ms, at most the echo lines' capacity of two seconds.
float echoSamples (float sampleRate, long long requested);

// The shimmer loop's own delay, on top of one maximum block.
constexpr float shimmerDelayMs = 250.0f;

} // namespace tovalen
