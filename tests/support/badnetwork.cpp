/*
 * Relays datagrams between clients and a server on loopback, with faults. pump reads from the
 * front socket and from every route's back socket and hands each datagram to impair, which drops
 * it or queues one or two copies with a random due time; pump then sends whatever is due, in order
 * of due time. route creates routes on a client's first datagram and only ever appends them, so
 * the route indexes held by queued datagrams stay valid. One seeded generator draws every fault,
 * so the same seed and the same inputs give the same faults.
 */
#include "support/badnetwork.h"

#include "support/loopback.h"

#include <algorithm>

namespace test
{
BadNetwork::BadNetwork(unsigned short serverPort, const Faults& faults)
    : mFaults(faults), mServer(LOOPBACK, serverPort), mRandom(faults.seed)
{
    const unsigned short front = freeUdpPort();
    mFront.open(front);
    mAddress = "127.0.0.1:" + std::to_string(front);
}

BadNetwork::~BadNetwork() = default;

// Looks up the client with a linear search, so a known client keeps its route and back socket.
int BadNetwork::route(const brix::NetworkAddress& client)
{
    for (size_t index = 0; index < mRoutes.size(); ++index)
        if (mRoutes[index].client == client)
            return static_cast<int>(index);
    if (mRoutes.size() >= MAX_ROUTES)
        return -1;
    // On a port of its own choosing, so that the address the server sees is known here.
    auto back = std::make_unique<brix::UDPSocket>();
    // A port reported free may be taken before open runs, so several ports are tried. back is only
    // moved out on success, so a failed attempt reuses the same socket object.
    for (int attempt = 0; attempt < 8; ++attempt)
    {
        const unsigned short port = freeUdpPort();
        if (port != 0 && back->open(port))
        {
            mRoutes.push_back(TRoute{client, std::move(back), brix::NetworkAddress(LOOPBACK, port)});
            return static_cast<int>(mRoutes.size() - 1);
        }
    }
    return -1;
}

// Sends straight to the server from the matching back socket, without going through impair or the
// queue.
bool BadNetwork::forge(const std::string& from, const std::vector<unsigned char>& bytes)
{
    const brix::NetworkAddress seen(from);
    for (TRoute& route : mRoutes)
        if (route.seen == seen)
            return route.back->transmit(bytes.data(), static_cast<unsigned int>(bytes.size()), mServer);
    return false;
}

void BadNetwork::pump(unsigned int now)
{
    unsigned char buffer[2048];
    unsigned int length = 0;
    for (unsigned int intake = 0; intake < MAX_INTAKE && mFront.receive(buffer, sizeof(buffer), length);
         ++intake)
    {
        const int index = route(mFront.getRemoteAddress());
        if (index < 0)
            ++mLost;
        else
            impair(TO_SERVER, static_cast<size_t>(index), buffer, length, now);
    }
    for (size_t index = 0; index < mRoutes.size(); ++index)
        for (unsigned int intake = 0;
             intake < MAX_INTAKE && mRoutes[index].back->receive(buffer, sizeof(buffer), length); ++intake)
            impair(TO_CLIENTS, index, buffer, length, now);

    // What is due goes in the order it is due, so that one held back is overtaken.
    std::stable_sort(mPending.begin(), mPending.end(),
                     [](const TDatagram& a, const TDatagram& b)
                     { return static_cast<int>(a.due - b.due) < 0; });
    // The comparison uses a signed difference, so due times still order correctly after the
    // millisecond clock wraps. The stable sort keeps datagrams with equal due times in arrival
    // order.
    size_t sent = 0;
    // Due means now - due is non-negative as an int. For example, a datagram due at 4294967290 is
    // sent at now 5, because the difference is 11.
    while (sent < mPending.size() && static_cast<int>(now - mPending[sent].due) >= 0)
    {
        const TDatagram& datagram = mPending[sent++];
        TRoute& route = mRoutes[datagram.route];
        const unsigned int size = static_cast<unsigned int>(datagram.bytes.size());
        if (datagram.direction == TO_SERVER)
            route.back->transmit(datagram.bytes.data(), size, mServer);
        else
            mFront.transmit(datagram.bytes.data(), size, route.client);
    }
    // The sent prefix is erased only after the loop, so the reference taken from mPending stays
    // valid while each datagram is sent.
    mPending.erase(mPending.begin(), mPending.begin() + static_cast<long>(sent));
}

void BadNetwork::impair(Direction direction, size_t route, const unsigned char* data, unsigned int length,
                        unsigned int now)
{
    std::uniform_real_distribution<double> chance(0.0, 1.0);
    // Because || short-circuits, no random number is drawn while cut is on. This shifts the random
    // sequence that later faults see.
    if (mCut[direction] || chance(mRandom) < mFaults.loss || mPending.size() >= MAX_PENDING)
    {
        ++mLost;
        return;
    }
    int copies = 1;
    if (chance(mRandom) < mFaults.duplication)
    {
        ++mDoubled;
        copies = 2;
    }
    for (int copy = 0; copy < copies; ++copy)
    {
        // Draws from [minDelay, maxDelay]; with the defaults this is 1 + a value in 0..2. Each
        // copy draws its own delay, so the two copies of a duplicate can arrive in either order.
        unsigned int delay = mFaults.minDelay + mRandom() % (mFaults.maxDelay - mFaults.minDelay + 1);
        if (chance(mRandom) < mFaults.reordering)
        {
            ++mReordered;
            delay += mFaults.holdBack;
        }
        // The bytes are copied because pump reuses its buffer for the next receive.
        mPending.push_back(
            TDatagram{direction, route, now + delay, std::vector<unsigned char>(data, data + length)});
    }
}
} // namespace test
