#include "network/networkclient.h"
#include "network/networkserver.h"
#include "network/udpsocket.h"

#include "support/clockedrounds.h"
#include "support/loopback.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using brix::NetworkAddress;
using brix::NetworkClient;
using brix::Thread;
using brix::UDPSocket;

namespace
{
class Joiner : public NetworkClient::Listener
{
public:
    void onConnect() override { ++mConnects; }
    void onDisconnect(unsigned int reason) override { mReasons.push_back(reason); }
    int mConnects = 0;
    std::vector<unsigned int> mReasons;
};

struct Datagram
{
    unsigned int at;
    std::vector<unsigned char> bytes;
};

// A server played by hand on a socket of its own. The client's time-out is longer than any test
// runs, so that a machine holding the test back does not end a connection it checks: only the
// time-out's own test gives it a short one.
class ClientTest : public testing::Test
{
protected:
    static constexpr unsigned int PATIENT_TIMEOUT = 600000;

    explicit ClientTest(unsigned int timeout = PATIENT_TIMEOUT) : mClient(timeout, 50) {}

    void SetUp() override
    {
        mPort = test::freeUdpPort();
        ASSERT_TRUE(mServer.open(mPort));
        mAddress = "127.0.0.1:" + std::to_string(mPort);
    }
    void TearDown() override { mClient.disconnect(0, true); }

    std::vector<Datagram> drain(UDPSocket& socket, unsigned int start)
    {
        std::vector<Datagram> packets;
        unsigned char buffer[1024];
        unsigned int length = 0;
        while (socket.receive(buffer, sizeof(buffer), length))
        {
            packets.push_back(
                Datagram{Thread::timer() - start, std::vector<unsigned char>(buffer, buffer + length)});
            if (length >= 3 && buffer[0] == NetworkClient::PACKET_DATA)
                mOwn = static_cast<unsigned short>(buffer[1] | buffer[2] << 8);
            // Its request's nonce, which our answer carries back.
            if (length >= 1 + NetworkClient::NONCE_SIZE && buffer[0] == NetworkClient::PACKET_CONNECT)
            {
                mNonce = 0;
                for (unsigned int i = NetworkClient::NONCE_SIZE; i > 0; --i)
                    mNonce = mNonce << 8 | buffer[i];
            }
        }
        return packets;
    }
    bool connect(unsigned short length = 0)
    {
        std::vector<unsigned char> data(length, 0x5A);
        return mClient.connect(mAddress, data.data(), length, &mJoiner);
    }
    void reply(std::vector<unsigned char> bytes, UDPSocket* from = nullptr)
    {
        (from ? *from : mServer)
            .transmit(bytes.data(), static_cast<unsigned int>(bytes.size()), mClientAddress);
    }
    // The client's request has come: answers it with the server's proof and returns the echoes
    // read by the time the client's updates sent one.
    std::vector<Datagram> answer(bool requestRead = false)
    {
        const unsigned int start = Thread::timer();
        if (!requestRead)
        {
            EXPECT_TRUE(mServer.wait(1000));
            drain(mServer, start);
            mClientAddress = mServer.getRemoteAddress();
        }
        reply(proofAnswer());
        std::vector<Datagram> echoes;
        test::pollUntil([&] { mClient.update(); }, [&] { return !(echoes = drain(mServer, start)).empty(); },
                        1000);
        return echoes;
    }
    // Connects and answers with the server's proof, then, once the client has shown it read it,
    // with a first data packet that acknowledges the client's (first, when given).
    void establish(unsigned short sequence = 100, std::vector<unsigned char> first = {})
    {
        ASSERT_TRUE(connect());
        // Each echo acknowledges our answer and carries the proof whole, then the connect data (the
        // client's first update sends its request again beside it).
        const std::vector<Datagram> echoes = answer();
        ASSERT_FALSE(echoes.empty());
        EXPECT_EQ(echoes[0].bytes[0], NetworkClient::PACKET_DATA);
        for (const Datagram& echo : echoes)
        {
            if (echo.bytes[0] == NetworkClient::PACKET_CONNECT)
                continue;
            ASSERT_EQ(echo.bytes.size(), NetworkClient::PROOF_PACKET_SIZE);
            EXPECT_EQ(echo.bytes[3] | echo.bytes[4] << 8, PROOF);
            EXPECT_EQ(std::vector<unsigned char>(echo.bytes.begin() + 6, echo.bytes.begin() + 14), secretBytes());
            EXPECT_EQ(std::vector<unsigned char>(echo.bytes.begin() + 14, echo.bytes.end()), secretBytes(mNonce));
        }
        EXPECT_EQ(mJoiner.mConnects, 0);
        if (first.empty())
            first = data(sequence, mOwn);
        first[3] = static_cast<unsigned char>(mOwn);
        first[4] = static_cast<unsigned char>(mOwn >> 8);
        reply(first);
        test::pollUntil([&] { mClient.update(); }, [&] { return mJoiner.mConnects == 1; }, 1000);
        ASSERT_EQ(mClient.getConnectionState(), NetworkClient::CONNECTED);
    }
    // Rounds of updates, each followed by read(round), until the listener hears of the end of
    // the connection: the round it came in, or 0 when it did not within the time.
    template <typename Read>
    unsigned int roundOfDisconnect(test::ClockedRounds& rounds, Read read, unsigned int milliseconds)
    {
        unsigned int ended = 0;
        test::pollUntil(
            [&]
            {
                const unsigned int round = rounds.open();
                mClient.update();
                rounds.close();
                read(round);
                if (ended == 0 && !mJoiner.mReasons.empty())
                    ended = round;
            },
            [&] { return ended != 0; }, milliseconds, 5);
        return ended;
    }
    // A data packet of the connection: a header and the tag of its secret.
    static std::vector<unsigned char> data(unsigned short sequence, unsigned short ack, unsigned char delay = 0,
                                           unsigned long long secret = SECRET)
    {
        std::vector<unsigned char> packet = header(sequence, ack, delay);
        const std::vector<unsigned char> tag = secretBytes(brix::NetworkManager::getTag(secret));
        packet.insert(packet.end(), tag.begin(), tag.end());
        return packet;
    }
    static std::vector<unsigned char> header(unsigned short sequence, unsigned short ack, unsigned char delay)
    {
        return {2,
                static_cast<unsigned char>(sequence),
                static_cast<unsigned char>(sequence >> 8),
                static_cast<unsigned char>(ack),
                static_cast<unsigned char>(ack >> 8),
                delay};
    }

    // The server's answer: a data header whose sequence is the address's proof's low bits, that
    // proof, the nonce of the client's request (the last one read, unless given), then the proof
    // for the request; as a server of the last version answers, without the last.
    std::vector<unsigned char> proofAnswer(unsigned long long proof = SECRET) const
    {
        return proofAnswer(proof, mNonce);
    }
    static std::vector<unsigned char> proofAnswer(unsigned long long proof, unsigned long long nonce,
                                                  bool whole = true)
    {
        std::vector<unsigned char> packet = header(static_cast<unsigned short>(ADDRESS_PROOF), 0, 255);
        for (unsigned long long value : {ADDRESS_PROOF, nonce, proof})
        {
            const std::vector<unsigned char> bytes = secretBytes(value);
            packet.insert(packet.end(), bytes.begin(), bytes.end());
        }
        if (!whole)
            packet.resize(brix::NetworkManager::OLD_ANSWER_SIZE);
        return packet;
    }
    static std::vector<unsigned char> secretBytes(unsigned long long secret = SECRET)
    {
        std::vector<unsigned char> bytes;
        for (int i = 0; i < 8; ++i)
            bytes.push_back(static_cast<unsigned char>(secret >> (8 * i)));
        return bytes;
    }
    // A disconnect packet with a reason and a secret.
    static std::vector<unsigned char> goodbye(unsigned char reason, unsigned long long secret = SECRET)
    {
        std::vector<unsigned char> packet = {3, reason, 0, 0, 0};
        const std::vector<unsigned char> bytes = secretBytes(secret);
        packet.insert(packet.end(), bytes.begin(), bytes.end());
        return packet;
    }

    static constexpr unsigned long long SECRET = 0x0123456789AB4321ull;
    static constexpr unsigned long long ADDRESS_PROOF = 0x0F0E0D0C0B0A4321ull;
    static constexpr unsigned short PROOF = 0x4321;
    // The nonce of the client's last request read.
    unsigned long long mNonce = 0;
    // The client's newest data packet read.
    unsigned short mOwn = 0;
    unsigned short mPort = 0;
    std::string mAddress;
    UDPSocket mServer;
    NetworkAddress mClientAddress;
    Joiner mJoiner;
    NetworkClient mClient;
};

class ClientTimeoutTest : public ClientTest
{
protected:
    ClientTimeoutTest() : ClientTest(600) {}
};
} // namespace

// The connect data must fit the echo, after the proof, in one packet; a request shorter than the
// server's answer is padded to it, as the server answers nothing shorter.
TEST_F(ClientTest, ConnectDataUpToTheLastByteOfAnEcho)
{
    EXPECT_FALSE(connect(NetworkClient::MAX_CONNECT_DATA + 1));
    EXPECT_EQ(mClient.getConnectionState(), NetworkClient::DISCONNECTED);
    EXPECT_FALSE(mClient.connect("127.0.0.1:70000", nullptr, 0, &mJoiner));
    ASSERT_TRUE(connect(NetworkClient::MAX_CONNECT_DATA));
    EXPECT_FALSE(connect(1));
    ASSERT_TRUE(mServer.wait(1000));
    auto packets = drain(mServer, 0);
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0].bytes.size(), 1 + NetworkClient::NONCE_SIZE + NetworkClient::MAX_CONNECT_DATA);
    EXPECT_EQ(packets[0].bytes[0], NetworkClient::PACKET_CONNECT);
    EXPECT_EQ(packets[0].bytes.back(), 0x5A);
    mClientAddress = mServer.getRemoteAddress();
    const std::vector<Datagram> echoes = answer(true);
    ASSERT_FALSE(echoes.empty());
    EXPECT_EQ(echoes[0].bytes.size(), NetworkClient::PACKET_SIZE);
    EXPECT_EQ(echoes[0].bytes.back(), 0x5A);
}

// Runs about five seconds: the retries are a second apart by the client's clock, each checked
// against the rounds of updates around it.
TEST_F(ClientTest, GivesUpAfterSixConnectPacketsWithPunchThroughBesideTheLastThree)
{
    UDPSocket punch;
    unsigned short punchPort = test::freeUdpPort();
    ASSERT_TRUE(punch.open(punchPort));
    ASSERT_TRUE(mClient.setPunchThroughServer("127.0.0.1:" + std::to_string(punchPort)));
    test::ClockedRounds rounds;
    rounds.open();
    ASSERT_TRUE(connect(3));
    rounds.close();
    // The round each packet was read in.
    std::vector<unsigned int> connects, requests;
    std::vector<Datagram> requestPackets;
    auto read = [&](unsigned int round)
    {
        for (auto& packet : drain(mServer, 0))
        {
            connects.push_back(round);
            if (connects.size() > 1)
            {
                // Its nonce, the same in each, then its data, padded to the answer's size.
                std::vector<unsigned char> expected(NetworkClient::ANSWER_SIZE, 0);
                expected[0] = 1;
                for (unsigned int i = 0; i < NetworkClient::NONCE_SIZE; ++i)
                    expected[1 + i] = static_cast<unsigned char>(mNonce >> (8 * i));
                expected[9] = expected[10] = expected[11] = 0x5A;
                EXPECT_EQ(packet.bytes, expected);
            }
        }
        for (auto& packet : drain(punch, 0))
        {
            requests.push_back(round);
            requestPackets.push_back(packet);
        }
    };
    read(0);
    const unsigned int gaveUp = roundOfDisconnect(rounds, read, 60000);

    ASSERT_EQ(connects.size(), 6u);
    EXPECT_LE(connects[1], 2u);
    for (unsigned int i = 2; i < 6; ++i)
        EXPECT_TRUE(rounds.onSchedule(connects[i - 1], connects[i], NetworkClient::CONNECT_INTERVAL, 1)) << i;
    ASSERT_EQ(requests.size(), 3u);
    for (unsigned int i = 0; i < 3; ++i)
        EXPECT_NEAR(requests[i], connects[i + 3], 1) << i;
    std::vector<unsigned char> request = {120,
                                          0,
                                          0,
                                          0,
                                          0,
                                          0,
                                          0,
                                          1,
                                          0,
                                          0,
                                          127,
                                          static_cast<unsigned char>(mPort),
                                          static_cast<unsigned char>(mPort >> 8)};
    EXPECT_EQ(requestPackets[0].bytes, request);
    EXPECT_EQ(mJoiner.mReasons, (std::vector<unsigned int>{1}));
    EXPECT_TRUE(rounds.onSchedule(connects[5], gaveUp, NetworkClient::CONNECT_INTERVAL, 1));
    EXPECT_EQ(mJoiner.mConnects, 0);
    EXPECT_EQ(mClient.getConnectionState(), NetworkClient::DISCONNECTED);
}

TEST_F(ClientTest, HearsOnlyItsServer)
{
    ASSERT_TRUE(connect());
    ASSERT_TRUE(mServer.wait(1000));
    drain(mServer, 0);
    mClientAddress = mServer.getRemoteAddress();
    UDPSocket stranger;
    ASSERT_TRUE(stranger.open(0));
    reply(data(1, 0), &stranger);
    reply({3, 9, 0, 0, 0}, &stranger);
    test::pollFor([&] { mClient.update(); }, 50);
    EXPECT_EQ(mJoiner.mConnects, 0);
    EXPECT_TRUE(mJoiner.mReasons.empty());
    // Nor is a header-less packet from the server a sign of it.
    reply({2, 1});
    test::pollFor([&] { mClient.update(); }, 50);
    EXPECT_EQ(mClient.getConnectionState(), NetworkClient::CONNECTING);
    // An answer from the server's address that does not carry the nonce of the client's request
    // is a forger's: not echoed, and a refusal with its proof does nothing.
    reply(proofAnswer(SECRET ^ 0xF0, mNonce + 1));
    reply(goodbye(40, SECRET ^ 0xF0));
    test::pollFor([&] { mClient.update(); }, 50);
    for (const Datagram& packet : drain(mServer, 0))
        EXPECT_EQ(packet.bytes[0], NetworkClient::PACKET_CONNECT);
    EXPECT_TRUE(mJoiner.mReasons.empty());
    // A refusal is taken only with the proof the client echoed: one from the server's address
    // without it, or with another, is anybody's and does nothing.
    ASSERT_FALSE(answer(true).empty());
    reply({3, 41, 0, 0, 0});
    reply(goodbye(41, SECRET ^ 1));
    test::pollFor([&] { mClient.update(); }, 50);
    EXPECT_TRUE(mJoiner.mReasons.empty());
    reply(goodbye(42));
    test::pollUntil([&] { mClient.update(); }, [&] { return !mJoiner.mReasons.empty(); }, 1000);
    EXPECT_EQ(mJoiner.mReasons, (std::vector<unsigned int>{42}));
    EXPECT_EQ(mClient.getConnectionState(), NetworkClient::DISCONNECTED);
}

// The echo goes at once when the answer is read, and again in place of each connect packet due
// after it: a joiner whose echo is lost on the way is seated by the next one. One that gives up
// unanswered after echoing says goodbye with the proof, so that a host that seated it unheard
// frees the seat at once.
TEST_F(ClientTest, EchoesTheAnswerAtOnceAndAgainUntilSeatedOrGivenUp)
{
    ASSERT_TRUE(connect());
    // Its first update sends the connect packet again, and the next one is a second away.
    mClient.update();
    ASSERT_TRUE(mServer.wait(1000));
    drain(mServer, 0);
    mClientAddress = mServer.getRemoteAddress();
    reply(proofAnswer());
    const unsigned int answered = Thread::timer();
    mClient.update();
    std::vector<Datagram> heard = drain(mServer, answered);
    ASSERT_EQ(heard.size(), 1u) << "the echo goes with the update that read the answer";
    const bool gaveUp = test::pollUntil(
        [&]
        {
            mClient.update();
            for (auto& packet : drain(mServer, answered))
                heard.push_back(packet);
        },
        [&] { return !mJoiner.mReasons.empty(); }, 20000);
    ASSERT_TRUE(gaveUp);
    EXPECT_EQ(mJoiner.mReasons, (std::vector<unsigned int>{1}));
    // Each retry echoes the proof, then asks again (an answer to that would renew an old proof).
    std::vector<Datagram> echoes;
    for (size_t i = 1; i + 1 < heard.size(); ++i)
        if (heard[i].bytes[0] == NetworkClient::PACKET_DATA)
        {
            echoes.push_back(heard[i]);
            EXPECT_EQ(heard[i].bytes.size(), NetworkClient::PROOF_PACKET_SIZE) << i;
            EXPECT_EQ(std::vector<unsigned char>(heard[i].bytes.begin() + 6, heard[i].bytes.begin() + 14),
                      secretBytes());
            EXPECT_EQ(heard[i + 1].bytes[0], NetworkClient::PACKET_CONNECT) << i;
        }
    ASSERT_EQ(echoes.size(), NetworkClient::CONNECT_RETRIES - 1);
    for (size_t i = 1; i < echoes.size(); ++i)
        EXPECT_GE(echoes[i].at - echoes[i - 1].at, NetworkClient::CONNECT_INTERVAL - 50) << i;
    // The last a second before the goodbye, which carries the proof.
    EXPECT_EQ(heard.back().bytes, goodbye(1));
}

// A proof renewed while the echo of the one before is on its way (the host's time window turned):
// the host seats whichever echo it reads first, and that echo's proof is the connection's
// secret, in the client's goodbye and in the host's it takes.
TEST_F(ClientTest, TheSecretIsTheProofOfTheEchoTheHostSeated)
{
    ASSERT_TRUE(connect());
    std::vector<Datagram> first = answer();
    ASSERT_FALSE(first.empty());
    const unsigned short seatedEcho = static_cast<unsigned short>(first[0].bytes[1] | first[0].bytes[2] << 8);
    const std::vector<unsigned char> later = secretBytes(SECRET + 1);
    reply(proofAnswer(SECRET + 1));
    std::vector<Datagram> second;
    test::pollUntil([&] { mClient.update(); }, [&] { return !(second = drain(mServer, 0)).empty(); }, 1000);
    ASSERT_FALSE(second.empty());
    EXPECT_EQ(std::vector<unsigned char>(second[0].bytes.begin() + 6, second[0].bytes.begin() + 14), later);
    reply(data(100, seatedEcho));
    test::pollUntil([&] { mClient.update(); }, [&] { return mJoiner.mConnects == 1; }, 1000);
    ASSERT_EQ(mClient.getConnectionState(), NetworkClient::CONNECTED);
    reply(goodbye(7, SECRET + 1));
    test::pollFor([&] { mClient.update(); }, 20);
    EXPECT_TRUE(mJoiner.mReasons.empty());
    drain(mServer, 0);
    mClient.disconnect(3, false);
    std::vector<Datagram> told = drain(mServer, 0);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].bytes, goodbye(3));
}

// A join refused while connecting asks again from the port it asked from, so that a host that
// keeps his turn by his port knows him; when another socket has taken that port meanwhile, it
// asks from any other.
TEST_F(ClientTest, AsksAgainAfterARefusalFromItsOwnPortWhileItIsFree)
{
    auto askedFrom = [&]
    {
        EXPECT_FALSE(answer().empty());
        return mClientAddress;
    };
    auto refuse = [&](const NetworkAddress& asker)
    {
        ASSERT_EQ(mClientAddress, asker);
        mJoiner.mReasons.clear();
        reply(goodbye(104));
        test::pollUntil([&] { mClient.update(); }, [&] { return !mJoiner.mReasons.empty(); }, 1000);
        ASSERT_EQ(mJoiner.mReasons, (std::vector<unsigned int>{104}));
    };
    // Asked again once the host has forgotten the refusal, as the game does seconds later.
    auto later = [] { Thread::sleep(brix::NetworkServer::DISCONNECT_LINGER + 10); };
    ASSERT_TRUE(connect());
    const NetworkAddress first = askedFrom();
    ASSERT_NO_FATAL_FAILURE(refuse(first));
    later();
    ASSERT_TRUE(connect());
    EXPECT_EQ(askedFrom(), first);
    ASSERT_NO_FATAL_FAILURE(refuse(first));
    later();

    UDPSocket taker;
    ASSERT_TRUE(taker.open(first.getPort()));
    ASSERT_TRUE(connect());
    ASSERT_TRUE(mServer.wait(1000));
    drain(mServer, 0);
    const NetworkAddress other = mServer.getRemoteAddress();
    EXPECT_NE(other.getPort(), first.getPort());
    EXPECT_EQ(mClient.getConnectionState(), NetworkClient::CONNECTING);
}

// Nothing sent from the server's address but the server's own packets moves the connection: a
// stray short datagram, a packet far ahead of the server's, a disconnect without the
// connection's secret. The server's goodbye with it ends the connection at once.
TEST_F(ClientTest, StrayDatagramsDoNotBreakTheConnection)
{
    // A two-byte datagram read as sequence 0 would make every sequence from 32769 on look old,
    // as would a packet a thousand ahead: the client would acknowledge none of the server's own.
    establish(32800);
    reply({2, 0});
    reply(data(33801, mOwn));
    // Nor does one of the right numbers without the connection's tag, or with the proof in its
    // place as the echo carries it: the client acknowledges neither.
    reply(data(32810, mOwn, 0, SECRET ^ 1));
    std::vector<unsigned char> echoLike = header(32811, mOwn, 0);
    for (unsigned char byte : secretBytes())
        echoLike.push_back(byte);
    reply(echoLike);
    test::pollFor([&] { mClient.update(); }, 120);
    for (const Datagram& packet : drain(mServer, 0))
        EXPECT_EQ(packet.bytes[3] | packet.bytes[4] << 8, 32800);
    std::vector<Datagram> heard;
    unsigned short sequence = 32801;
    auto serve = [&](unsigned int milliseconds)
    {
        for (unsigned int waited = 0; waited < milliseconds; waited += 30)
        {
            reply(data(sequence++, mOwn));
            test::pollFor([&] { mClient.update(); }, 30);
            for (auto& packet : drain(mServer, 0))
                heard.push_back(packet);
        }
    };
    serve(900);
    // Two packets of the client's at least, after the server's last.
    test::pollFor([&] { mClient.update(); }, 120);
    for (auto& packet : drain(mServer, 0))
        heard.push_back(packet);
    EXPECT_TRUE(mJoiner.mReasons.empty());
    EXPECT_EQ(mClient.getConnectionState(), NetworkClient::CONNECTED);
    ASSERT_FALSE(heard.empty());
    const std::vector<unsigned char>& last = heard.back().bytes;
    EXPECT_EQ(last[3] | last[4] << 8, sequence - 1);
    // Its own packets count from a start of their own, never 0.
    EXPECT_NE(heard.front().bytes[1] | heard.front().bytes[2] << 8, 0);

    // A short disconnect, one without the secret and one with another are ignored, the server
    // silent or not.
    reply({3, 7, 0});
    reply({3, 6, 0, 0, 0});
    reply(goodbye(5, SECRET + 1));
    std::vector<unsigned char> cut = goodbye(4);
    cut.pop_back();
    reply(cut);
    test::pollFor([&] { mClient.update(); }, 300);
    EXPECT_TRUE(mJoiner.mReasons.empty());
    EXPECT_EQ(mClient.getConnectionState(), NetworkClient::CONNECTED);

    // A server that leaves says it with the secret, and repeats it: the connection ends at once,
    // with the first reason, once.
    reply(goodbye(7));
    reply(goodbye(8));
    test::pollUntil([&] { mClient.update(); }, [&] { return !mJoiner.mReasons.empty(); }, 1000);
    test::pollFor([&] { mClient.update(); }, 20);
    EXPECT_EQ(mJoiner.mReasons, (std::vector<unsigned int>{7}));
    EXPECT_EQ(mClient.getConnectionState(), NetworkClient::DISCONNECTED);
}

TEST_F(ClientTest, FirstPacketCutInsideAChunkStillConnects)
{
    auto cut = data(100, 0);
    cut.insert(cut.end(), {7, 10, 0, 1, 2});
    establish(100, cut);
    test::pollFor([&] { mClient.update(); }, 100);
    EXPECT_EQ(mJoiner.mConnects, 1);
    EXPECT_TRUE(mJoiner.mReasons.empty());
    EXPECT_EQ(mClient.getConnectionState(), NetworkClient::CONNECTED);
}

TEST_F(ClientTimeoutTest, KeepsASteadyPacketRateAndTimesOut)
{
    establish();
    // One packet an interval, whenever an update comes an interval after the last one went: the
    // bounds follow from when the updates really came, so that a machine holding the test back
    // loosens them instead of failing it. The server answers every packet meanwhile.
    const unsigned int interval = 50;
    std::vector<unsigned int> updates;
    unsigned short sequence = 101;
    auto update = [&]
    {
        updates.push_back(Thread::timer());
        mClient.update();
    };
    unsigned int start = Thread::timer();
    drain(mServer, start);
    size_t packets = 0;
    test::pollFor(
        [&]
        {
            update();
            for (size_t sent = drain(mServer, start).size(); sent > 0; --sent, ++packets)
                reply(data(sequence++, mOwn));
        },
        500, 10);
    unsigned int longest = 0;
    for (size_t i = 1; i < updates.size(); ++i)
        longest = std::max(longest, updates[i] - updates[i - 1]);
    const unsigned int elapsed = updates.back() - updates.front();
    EXPECT_GE(packets, elapsed / (interval + longest));
    EXPECT_LE(packets, elapsed / interval + 2);

    // After a stall one packet goes out, and the schedule restarts from then.
    Thread::sleep(300);
    unsigned int resumed = Thread::timer();
    mClient.update();
    EXPECT_EQ(drain(mServer, resumed).size(), 1u);
    updates.clear();
    test::pollFor(update, 30, 5);
    EXPECT_LE(drain(mServer, resumed).size(), (updates.back() - resumed) / interval);

    // The server falls silent for longer than the time-out.
    test::pollUntil([&] { mClient.update(); }, [&] { return !mJoiner.mReasons.empty(); }, 2000);
    EXPECT_EQ(mJoiner.mReasons, (std::vector<unsigned int>{1}));
    EXPECT_EQ(mClient.getConnectionState(), NetworkClient::DISCONNECTED);
}

TEST_F(ClientTest, MeasuresRoundTripLessTheServersDelay)
{
    establish();
    // Answer each client packet 80 ms later, saying we held it 30: 50 ms each way in all.
    unsigned int start = Thread::timer();
    std::vector<std::pair<unsigned int, unsigned short>> pending;
    unsigned short sequence = 200;
    // A sample may be longer by the time the test was held back before the client sent, before
    // the answer went and before the client read it: the longest gap between two updates, thrice.
    unsigned int last = start, longest = 0;
    test::pollFor(
        [&]
        {
            const unsigned int before = Thread::timer();
            longest = std::max(longest, before - last);
            last = before;
            mClient.update();
            for (auto& packet : drain(mServer, start))
                pending.emplace_back(packet.at,
                                     static_cast<unsigned short>(packet.bytes[1] | packet.bytes[2] << 8));
            unsigned int now = Thread::timer() - start;
            while (!pending.empty() && now - pending.front().first >= 80)
            {
                reply(data(++sequence, pending.front().second, 30));
                pending.erase(pending.begin());
            }
        },
        1500);
    EXPECT_GE(mClient.getLatencyEstimate(), 50u);
    EXPECT_LT(mClient.getLatencyEstimate(), 80u + 3 * longest) << longest;
}

TEST_F(ClientTest, DisconnectTellsTheServerAndClosesLater)
{
    establish();
    unsigned int start = Thread::timer();
    drain(mServer, start);
    mClient.disconnect(12, false);
    EXPECT_EQ(mClient.getConnectionState(), NetworkClient::DISCONNECTING);
    auto told = drain(mServer, start);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].bytes, goodbye(12));
    // Said GOODBYE_COUNT times while it lingers, and again to each packet of a server that did not
    // hear it; a datagram from the server's address without the connection's tag is answered
    // nothing.
    reply(header(300, 0, 0));
    reply(data(300, 0, 0, SECRET + 1));
    reply(data(300, 0));
    test::pollUntil(
        [&]
        {
            mClient.update();
            for (auto& packet : drain(mServer, start))
                told.push_back(packet);
        },
        [&] { return !mJoiner.mReasons.empty(); }, 2000);
    EXPECT_GE(Thread::timer() - start, 1000u);
    EXPECT_EQ(mJoiner.mReasons, (std::vector<unsigned int>{12}));
    ASSERT_EQ(told.size(), NetworkClient::GOODBYE_COUNT + 1);
    for (const Datagram& packet : told)
        EXPECT_EQ(packet.bytes, goodbye(12));
    // Spread over its lingering, so that a flood at the server does not swallow them all.
    EXPECT_GE(told.back().at - told.front().at, (NetworkClient::GOODBYE_COUNT - 1) * NetworkClient::GOODBYE_SPACING);
}
