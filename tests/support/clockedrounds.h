#pragma once
#include "toolkit/thread.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace test
{
// The rounds of a polling loop with the clock read around each, for a schedule that the code
// under test keeps by its own clock (brix::Thread::timer): what it did in a round happened between
// the round's two readings, so bounds taken from the rounds hold however long a loaded machine
// holds the test back. A datagram read in round r on loopback left in round r or r - 1.
class ClockedRounds
{
public:
    // Opens the next round (numbered from 0) and reads the clock; close reads it again.
    unsigned int open()
    {
        mRounds.push_back({brix::Thread::timer(), 0});
        return static_cast<unsigned int>(mRounds.size() - 1);
    }
    void close() { mRounds.back().after = brix::Thread::timer(); }
    unsigned int count() const { return static_cast<unsigned int>(mRounds.size()); }
    unsigned int before(unsigned int round) const { return mRounds[round].before; }
    unsigned int after(unsigned int round) const { return mRounds[round].after; }

    // Whether what the code does once more than `interval` ms have passed since what it did in
    // round `from` came in round `to` on time: not before the interval was up, and in the first
    // round after, give or take `slack` rounds on either side (a datagram's delivery, or an update
    // busy with something else first).
    ::testing::AssertionResult onSchedule(unsigned int from, unsigned int to, unsigned int interval,
                                          unsigned int slack) const
    {
        const unsigned int earliest = before(from > slack ? from - slack : 0);
        if (to >= mRounds.size() || after(to) - earliest <= interval)
            return ::testing::AssertionFailure()
                   << "round " << to << " early: " << after(to) - earliest << " ms after round " << from;
        // No round before it (less the slack) had certainly seen the interval pass.
        if (to > from + slack + 1 && before(to - slack - 1) - after(from) > interval)
            return ::testing::AssertionFailure()
                   << "round " << to << " late: round " << to - slack - 1 << " began "
                   << before(to - slack - 1) - after(from) << " ms after round " << from;
        return ::testing::AssertionSuccess();
    }

private:
    struct TRound
    {
        unsigned int before;
        unsigned int after;
    };
    std::vector<TRound> mRounds;
};
} // namespace test
