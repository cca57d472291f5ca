#pragma once
#include "toolkit/logthrottle.h"

#include <string>
#include <vector>

namespace game
{
class PlayerManager;

// What one screen shows of players coming and going: the lines about a new player in a seat
// (his connection, his entries and leavings, his disconnection) are shown for BURST new
// players at once, then for one more each interval, the time the screen holds a line; the
// lines of the others are withheld and counted in the log. So strangers going round the match
// never keep the screen from its players' chat and kills. A player whose lines were withheld
// and who is still in his seat an interval after his first one is shown once the screen may
// show one more: the lines withheld so far (his arrival, and his last MAX_HELD - 1 comings and
// goings), then the rest as they come. A screen that lets a line go at once (an interval of 0)
// shows every new player's lines. Main thread only.
class NewcomerLines
{
public:
    // New players whose lines are shown at once.
    static constexpr unsigned int BURST = 2;
    // Lines of a withheld visit kept for when it may be shown: the first and the latest.
    static constexpr unsigned int MAX_HELD = 4;
    static_assert(MAX_HELD >= 3, "a pair goes after the first line");

    NewcomerLines();

    // Every seat is news again, the whole burst may be shown, and one more new player each
    // interval (ms) after it.
    void reset(unsigned int interval);
    // True when the line is to be shown. A new player of the seat of that player index (his
    // visit, PlayerManager::getSeatVisit) takes one of the new players that may be shown, or
    // has his lines withheld while he stays; a line withheld is logged about once a second.
    bool allow(unsigned int index, unsigned int visit, const std::string& text);
    // The player of that seat's visit is shown from now on, whatever the allowance: one the
    // screen is told of as already in the match when it enters (at most one a seat).
    void admit(unsigned int index, unsigned int visit);
    // The lines withheld of the players now to be shown, in seat order and each player's in
    // the order they came: each still holds the
    // seat of the visit withheld (as the player manager says) an interval after his first
    // line, and the screen may show one more. Call it once per tick and show what it returns.
    std::vector<std::string> release(const PlayerManager& players);
    // Writes the count of the lines withheld and not logged; call it once per tick.
    void report();

private:
    // Per seat: the visit whose lines are shown, and the last one whose lines are withheld.
    struct Seat
    {
        unsigned int shown = 0;
        unsigned int withheld = 0;
        // When the withheld visit's first line came, and its lines since.
        unsigned int withheldSince = 0;
        std::vector<std::string> held;
    };

    // Gives back what the interval since the last one regained.
    void regain(unsigned int now);

    std::vector<Seat> mSeats;
    unsigned int mInterval = 0;
    // New players that may still be shown, and when the last one was given back.
    unsigned int mAllowance = BURST;
    unsigned int mSince = 0;
    brix::LogThrottle mWithheldLines;
};
} // namespace game
