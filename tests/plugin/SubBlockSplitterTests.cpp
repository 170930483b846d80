/*
 * Tests how SubBlockSplitter cuts one two-channel buffer into consecutive sub-blocks no longer
 * than a cap, and when it raises its refresh flag: at the start of the block and then once per
 * period of frames. The split helper runs the splitter over real channel memory and records each
 * piece's frame offset, length and flag. Each test then checks only that recorded sequence.
 */
#include "plugin/SubBlockSplitter.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// One sub-block as the test sees it: its start in frames from the host buffer, its length, and the
// splitter's refresh flag as read right after next produced it.
struct Piece
{
    int offset;
    int frames;
    bool refresh;
};

std::vector<Piece> split (int frames, int cap, int period)
{
    // At least one frame is allocated so both channel pointers are real even for a zero-length
    // block; right takes left's size.
    std::vector<float> left (static_cast<size_t> (std::max (frames, 1))), right (left.size());
    tovalen::SignalBuffer block;
    block.channels = 2;
    block.frames = frames;
    block.channel[0] = left.data();
    block.channel[1] = right.data();

    std::vector<Piece> pieces;
    tovalen::SubBlockSplitter splitter (block, cap, period);
    tovalen::SignalBuffer sub;
    // refresh lives on the splitter, not on the sub-buffer, so it must be read after each call to
    // next and before the following one.
    while (splitter.next (sub))
    {
        EXPECT_EQ (sub.channels, 2);
        // Both channels must have advanced by the same amount, which lets the channel 0 offset
        // stand for the piece.
        EXPECT_EQ (sub.channel[1] - right.data(), sub.channel[0] - left.data());
        pieces.push_back ({ static_cast<int> (sub.channel[0] - left.data()), sub.frames, splitter.refresh });
    }
    return pieces;
}

std::vector<int> refreshOffsets (const std::vector<Piece>& pieces)
{
    std::vector<int> offsets;
    for (const auto& p : pieces)
        if (p.refresh)
            offsets.push_back (p.offset);
    return offsets;
}
} // namespace

TEST (SubBlockSplitter, ShortBlockIsOneSubBlockWithOneRefresh)
{
    const auto pieces = split (256, 512, 480);
    ASSERT_EQ (pieces.size(), 1u);
    EXPECT_EQ (pieces[0].frames, 256);
    EXPECT_TRUE (pieces[0].refresh);
}

TEST (SubBlockSplitter, ZeroLengthBlockYieldsNothing)
{
    EXPECT_TRUE (split (0, 512, 480).empty());
}

TEST (SubBlockSplitter, RefreshesEveryPeriodWhenTheCapIsNoLonger)
{
    struct Case
    {
        int frames, cap, period;
        std::vector<int> refreshes;
    };
    const Case cases[] = {
        { 2000, 441, 441, { 0, 441, 882, 1323, 1764 } }, // 44.1 kHz
        { 2000, 960, 960, { 0, 960, 1920 } },            // 96 kHz
        { 1000, 100, 441, { 0, 441, 882 } },             // cap below the period
    };
    for (const auto& c : cases)
    {
        const auto pieces = split (c.frames, c.cap, c.period);
        EXPECT_EQ (refreshOffsets (pieces), c.refreshes);
        int covered = 0;
        for (const auto& p : pieces)
        {
            // Pieces must be contiguous: each starts where the last ended, and together they cover
            // the whole block.
            EXPECT_EQ (p.offset, covered);
            EXPECT_LE (p.frames, c.cap);
            covered += p.frames;
        }
        EXPECT_EQ (covered, c.frames);
    }
}

TEST (SubBlockSplitter, NeverHandsOutMoreThanTheCapEvenForOversizedBlocks)
{
    // A host block longer than the prepared maximum is cut at the cap.
    const auto pieces = split (5000, 512, 480);
    int covered = 0;
    for (const auto& p : pieces)
    {
        EXPECT_LE (p.frames, 512);
        covered += p.frames;
    }
    EXPECT_EQ (covered, 5000);
    EXPECT_TRUE (pieces.front().refresh);
}

TEST (SubBlockSplitter, DegenerateCapOrPeriodStillTerminates)
{
    // Ten pieces are expected for ten frames, so a zero cap or period must not stall the loop in
    // split.
    const auto pieces = split (10, 0, 0);
    EXPECT_EQ (pieces.size(), 10u);
}
