#include "game/multiplayer/addressallowances.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
using Allowances = game::AddressAllowances;

std::string at(unsigned int host, unsigned int port)
{
    return "10.0." + std::to_string(host / 256) + "." + std::to_string(host % 256) + ":" +
           std::to_string(port);
}

// An address's requests from any port, exactly its burst and one more an interval after the
// first was taken, never a tick before; another address has its own.
TEST(AddressAllowances, KeepsAnAddresssRequestsWhateverItsPortAndRegainsThemOnTheTick)
{
    Allowances table;
    for (unsigned int port = 0; port < Allowances::ADDRESS_REQUEST_BURST; ++port)
        EXPECT_TRUE(table.takeRequest(at(1, 4000 + port), 0)) << port;
    EXPECT_FALSE(table.takeRequest(at(1, 5000), 0));
    EXPECT_TRUE(table.takeRequest(at(2, 5000), 0));
    EXPECT_FALSE(table.takeRequest(at(1, 5001), Allowances::ADDRESS_REQUEST_INTERVAL - 1));
    EXPECT_TRUE(table.takeRequest(at(1, 5002), Allowances::ADDRESS_REQUEST_INTERVAL));
    EXPECT_FALSE(table.takeRequest(at(1, 5003), Allowances::ADDRESS_REQUEST_INTERVAL));
    // Left alone, it is full again, and no fuller.
    const unsigned int later = Allowances::ADDRESS_REQUEST_INTERVAL * (Allowances::ADDRESS_REQUEST_BURST + 5);
    for (unsigned int port = 0; port < Allowances::ADDRESS_REQUEST_BURST; ++port)
        EXPECT_TRUE(table.takeRequest(at(1, port), later)) << port;
    EXPECT_FALSE(table.takeRequest(at(1, 9), later));
}

// A full table forgets the address heard from least recently, which comes back with full
// allowances; the others keep what they spent.
TEST(AddressAllowances, AFullTableForgetsTheAddressHeardFromLeastRecently)
{
    Allowances table;
    for (unsigned int host : {1u, 2u})
        for (unsigned int taken = 0; taken < Allowances::DOWNLOAD_BURST; ++taken)
            EXPECT_TRUE(table.takeDownload(at(host, taken), host));
    for (unsigned int host = 3; host <= Allowances::MAX_ADDRESSES; ++host)
        table.takeRequest(at(host, 1), 3);
    table.takeRequest(at(1, 7), 4);
    EXPECT_FALSE(table.hasDownload(at(2, 7), 5));
    table.takeRequest(at(Allowances::MAX_ADDRESSES + 1, 1), 5);
    EXPECT_TRUE(table.hasDownload(at(2, 8), 6));
    EXPECT_FALSE(table.hasDownload(at(1, 8), 6));
    EXPECT_FALSE(table.hasDownload(at(1, 8), Allowances::DOWNLOAD_INTERVAL));
    EXPECT_TRUE(table.hasDownload(at(1, 8), Allowances::DOWNLOAD_INTERVAL + 1));
}
} // namespace
