// A host under a flood: how many junk datagrams a second its update reads from strangers while
// every player on loopback keeps his connection, and how many data packets forged from a player's
// own address and port, while his packets are taken as without them. Only the host's update is
// timed; the flood is sent, and the players are served, between updates.
#include "network/networkclient.h"
#include "network/networkserver.h"
#include "network/udpsocket.h"
#include "toolkit/thread.h"

#include "tests/support/badnetwork.h"
#include "tests/support/loopback.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{
class Host : public brix::NetworkServer::Listener
{
public:
    unsigned short onClientConnect(const std::string& address, brix::NetworkDecodeStream&, unsigned int&) override
    {
        mAddress = address;
        return ++mSeated;
    }
    void onClientDisconnect(unsigned short, const std::string&, unsigned int) override { ++mDropped; }
    void onAnnounceVerification(bool) override {}
    unsigned short mSeated = 0;
    unsigned int mDropped = 0;
    std::string mAddress;
};

class Player : public brix::NetworkClient::Listener
{
public:
    void onConnect() override { mConnected = true; }
    void onDisconnect(unsigned int) override { mConnected = false; }
    bool mConnected = false;
};

constexpr unsigned int PLAYERS = 4;
constexpr unsigned int FLOODERS = 8;
// What one round of the flood sends: no more than the host's socket holds.
constexpr unsigned int BURST = 256;
// Datagrams of 34 bytes, most of them data packets, as a plain flood of a host was seen to send.
constexpr unsigned int JUNK_SIZE = 34;

// Starts the host on port, or skips the benchmark when the port cannot be opened.
bool openHost(brix::NetworkServer& server, Host& host, unsigned short port, benchmark::State& state)
{
    if (server.start(port, &host, "", "", 0, 0))
        return true;
    state.SkipWithError("the host could not open its port");
    return false;
}

void JunkDatagramsReadWithEveryPlayerKept(benchmark::State& state)
{
    const unsigned short port = test::freeUdpPort();
    Host host;
    brix::NetworkServer server(1, 8, 5000, 50);
    if (!openHost(server, host, port, state))
        return;
    const std::string address = "127.0.0.1:" + std::to_string(port);
    std::vector<std::unique_ptr<brix::NetworkClient>> clients;
    std::vector<Player> players(PLAYERS);
    for (unsigned int i = 0; i < PLAYERS; ++i)
    {
        clients.emplace_back(new brix::NetworkClient(5000, 50));
        clients.back()->connect(address, nullptr, 0, &players[i]);
    }
    auto serve = [&]
    {
        for (auto& client : clients)
            client->update();
    };
    auto everyoneConnected = [&]
    {
        for (const Player& player : players)
            if (!player.mConnected)
                return false;
        return true;
    };
    for (int round = 0; round < 1000 && !everyoneConnected(); ++round)
    {
        server.update();
        serve();
        brix::Thread::sleep(2);
    }
    if (!everyoneConnected())
    {
        state.SkipWithError("the players did not connect");
        return;
    }

    std::vector<brix::UDPSocket> flooders(FLOODERS);
    for (brix::UDPSocket& flooder : flooders)
        flooder.open(0);
    const brix::NetworkAddress target(test::LOOPBACK, port);
    std::mt19937 random(77);
    unsigned char junk[JUNK_SIZE] = {};
    unsigned long long sent = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        for (unsigned int i = 0; i < BURST; ++i)
        {
            for (unsigned char& byte : junk)
                byte = static_cast<unsigned char>(random());
            // Data packets guessing at the proof, and datagrams of no known type; never a connect
            // packet, which is answered.
            junk[0] = i % 4 == 0 ? 7 : brix::NetworkManager::PACKET_DATA;
            flooders[i % FLOODERS].transmit(junk, sizeof(junk), target);
        }
        sent += BURST;
        state.ResumeTiming();
        server.update();
        state.PauseTiming();
        serve();
        state.ResumeTiming();
    }
    if (!everyoneConnected() || host.mDropped > 0)
        state.SkipWithError("a player lost his connection under the flood");
    state.SetItemsProcessed(static_cast<int64_t>(sent));
    state.counters["players_kept"] = static_cast<double>(PLAYERS - host.mDropped);
    server.stop(0);
}
BENCHMARK(JunkDatagramsReadWithEveryPlayerKept)->UseRealTime();

// One player over a line whose far end the host sees, and a forger who sends from that end data
// packets of guessed numbers and tags (a chunk after the header, as the game's are), range(0) of
// them between two updates: the player's packets the host takes a second, against none forged.
void ForgedDataFromAPlayersPort(benchmark::State& state)
{
    const unsigned int forged = static_cast<unsigned int>(state.range(0));
    const unsigned short port = test::freeUdpPort();
    Host host;
    brix::NetworkServer server(1, 8, 5000, 50);
    if (!openHost(server, host, port, state))
        return;
    test::BadNetwork line(port, test::BadNetwork::Faults());
    Player player;
    brix::NetworkClient client(5000, 50);
    client.connect(line.address(), nullptr, 0, &player);
    auto serve = [&]
    {
        line.pump(brix::Thread::timer());
        client.update();
        line.pump(brix::Thread::timer());
    };
    for (int round = 0; round < 1000 && !player.mConnected; ++round)
    {
        server.update();
        serve();
        brix::Thread::sleep(2);
    }
    if (!player.mConnected)
    {
        state.SkipWithError("the player did not connect");
        return;
    }
    std::mt19937 random(79);
    std::vector<unsigned char> packet(JUNK_SIZE);
    unsigned long long sent = 0;
    const unsigned int taken = server.getStatistics().receivedPackets;
    const unsigned int began = brix::Thread::timer();
    for (auto _ : state)
    {
        state.PauseTiming();
        for (unsigned int i = 0; i < forged; ++i)
        {
            for (unsigned char& byte : packet)
                byte = static_cast<unsigned char>(random());
            packet[0] = brix::NetworkManager::PACKET_DATA;
            line.forge(host.mAddress, packet);
        }
        sent += forged;
        state.ResumeTiming();
        server.update();
        state.PauseTiming();
        serve();
        state.ResumeTiming();
    }
    const double seconds = (brix::Thread::timer() - began) / 1000.0;
    if (!player.mConnected || host.mDropped > 0)
        state.SkipWithError("the player lost his connection under the forgery");
    state.SetItemsProcessed(static_cast<int64_t>(sent));
    state.counters["player_packets_per_second"] =
        seconds > 0 ? (server.getStatistics().receivedPackets - taken) / seconds : 0.0;
    server.stop(0);
}
BENCHMARK(ForgedDataFromAPlayersPort)->Arg(0)->Arg(BURST)->UseRealTime();

// The host's proofs: made for each connect packet (a keyed hash and the answer sent), and checked
// for each echo (two keyed hashes, for this window and the last; a wrong one is dropped).
void Proofs(benchmark::State& state, bool echoes)
{
    const unsigned short port = test::freeUdpPort();
    Host host;
    brix::NetworkServer server(1, 8, 5000, 50);
    if (!openHost(server, host, port, state))
        return;
    std::vector<brix::UDPSocket> askers(FLOODERS);
    for (brix::UDPSocket& asker : askers)
        asker.open(0);
    const brix::NetworkAddress target(test::LOOPBACK, port);
    std::mt19937_64 random(77);
    unsigned char packet[brix::NetworkManager::ANSWER_SIZE + 1] = {};
    unsigned char answer[brix::NetworkManager::PACKET_SIZE];
    unsigned int length = 0;
    unsigned long long sent = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        for (brix::UDPSocket& asker : askers)
            while (asker.receive(answer, sizeof(answer), length))
                ;
        for (unsigned int i = 0; i < BURST; ++i)
        {
            const unsigned long long guess = random();
            for (unsigned int byte = 0; byte < sizeof(packet); ++byte)
                packet[byte] = static_cast<unsigned char>(guess >> (8 * (byte % 8)));
            packet[0] = echoes ? brix::NetworkManager::PACKET_DATA : brix::NetworkManager::PACKET_CONNECT;
            askers[i % FLOODERS].transmit(packet, sizeof(packet), target);
        }
        sent += BURST;
        state.ResumeTiming();
        server.update();
    }
    if (host.mSeated > 0)
        state.SkipWithError("a guessed proof was taken");
    state.SetItemsProcessed(static_cast<int64_t>(sent));
    server.stop(0);
}
void ProofsMadeForRequests(benchmark::State& state)
{
    Proofs(state, false);
}
void ProofsCheckedOfEchoes(benchmark::State& state)
{
    Proofs(state, true);
}
BENCHMARK(ProofsMadeForRequests)->UseRealTime();
BENCHMARK(ProofsCheckedOfEchoes)->UseRealTime();
} // namespace
