/*
 * Tests address parsing, non-blocking name lookup, and the UDP and TCP sockets on loopback.
 * NetworkAddress reads dotted text itself and turns to a name lookup only for text that is not
 * wholly dotted. NetworkLookup does the same without making the caller wait, and here HeldLookups
 * plays the name server, with the test answering or refusing each held name by hand. The socket
 * tests open real loopback ports taken from the support helpers.
 */
#include "network/networkaddress.h"
#include "network/networklookup.h"
#include "network/tcpsocket.h"
#include "network/udpsocket.h"

#include "support/heldlookups.h"
#include "support/logcapture.h"
#include "support/loopback.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using brix::NetworkAddress;

TEST(NetworkAddress, ParsesDottedTextWithoutLookingUpBadNumbers)
{
    NetworkAddress plain("10.0.0.1");
    EXPECT_TRUE(plain.isValid());
    EXPECT_EQ(plain.getAddress(), 0x0A000001u);
    EXPECT_EQ(plain.getPort(), 0);
    NetworkAddress full("192.168.1.5:27015");
    EXPECT_EQ(full.toString(), "192.168.1.5:27015");
    EXPECT_EQ(full, NetworkAddress(0xC0A80105, 27015));
    EXPECT_EQ(NetworkAddress("10.0.0.1:65535").getPort(), 65535);
    // Ports end at 65535; 65536 makes the whole address invalid rather than clipping the port.
    EXPECT_FALSE(NetworkAddress("10.0.0.1:65536").isValid());
    EXPECT_EQ(NetworkAddress("255.0.0.1:80").getAddress(), 0xFF000001u);
    // Each part ends at 255, and 256 invalidates the address.
    EXPECT_FALSE(NetworkAddress("256.0.0.1:80").isValid());
    {
        // Numbers too long to hold are too large, not missing: no port 0, no look-up.
        test::LogCapture log;
        EXPECT_FALSE(NetworkAddress("10.0.0.1:99999999999").isValid());
        EXPECT_FALSE(NetworkAddress("99999999999.0.0.1:80").isValid());
        // Only the value of the digits counts, not how many there are: twelve characters still
        // give port 80.
        EXPECT_EQ(NetworkAddress("10.0.0.1:000000000080").getPort(), 80);
        EXPECT_TRUE(log.errors().empty());
    }
    // A name with a port out of range is refused just like a dotted address.
    EXPECT_FALSE(NetworkAddress("localhost:65536").isValid());
    // A port is all of what follows its colon, after a dotted address as after a name.
    for (const char* text : {"localhost:x", "localhost:80x", "10.0.0.1:80x", "10.0.0.1:"})
        EXPECT_FALSE(NetworkAddress(text).isValid()) << text;

    NetworkAddress named("localhost:80");
    EXPECT_TRUE(named.isValid());
    // localhost goes through the system's lookup, so this test needs it to map to loopback.
    EXPECT_EQ(named.getAddress(), test::LOOPBACK);
    EXPECT_EQ(named.getPort(), 80);
    EXPECT_EQ(NetworkAddress("localhost").getPort(), 0);
    // A name under .invalid never resolves, so the address stays invalid.
    EXPECT_FALSE(NetworkAddress("no-such-host.invalid:80").isValid());
    EXPECT_FALSE(NetworkAddress("").isValid());
}

// The caller never waits for a name server: a dotted address is known at once, a name once its
// answer has come, and an answer to a lookup cancelled or started over is never read.
TEST(NetworkLookup, KnowsDottedAddressesAtOnceAndNamesWhenTheirAnswerComes)
{
    test::HeldLookups names;
    test::LogCapture log;
    brix::NetworkLookup lookup;
    // Polls until no lookup is pending, for up to 5000.
    auto settle = [&] { return test::pollUntil([] {}, [&] { return !lookup.isPending(); }, 5000); };

    // Dotted text completes inside start: nothing is pending and the address is ready on return.
    EXPECT_TRUE(lookup.start("10.0.0.1:80"));
    EXPECT_FALSE(lookup.isPending());
    EXPECT_EQ(lookup.getAddress(), NetworkAddress(0x0A000001, 80));
    // None of these three is sent to the name server: each fails in start, leaving no address and
    // nothing pending.
    EXPECT_FALSE(lookup.start("256.0.0.1:80"));
    EXPECT_FALSE(lookup.start("maker.held.test:65536"));
    EXPECT_FALSE(lookup.start(":80"));
    EXPECT_EQ(lookup.getFailure(), "not a network address");
    EXPECT_FALSE(lookup.isPending());
    EXPECT_FALSE(lookup.getAddress().isValid());

    // Dotted only when that is all of it: the rest makes it a name.
    for (const char* name : {"10.0.0.5.held.test", "10.0.0.5junk.held.test"})
    {
        ASSERT_TRUE(lookup.start(std::string(name) + ":80"));
        // Waits until one lookup of that name is held, so the answer reaches a request that is
        // already waiting.
        ASSERT_TRUE(names.awaitWaiting(name, 1, 5000)) << name;
        names.answer(name, 0x7F000004);
        ASSERT_TRUE(settle());
        EXPECT_EQ(lookup.getAddress(), NetworkAddress(0x7F000004, 80)) << name;
    }

    // Held by the name server: the caller goes on, the address unknown until the answer.
    ASSERT_TRUE(lookup.start("maker.held.test:65535"));
    ASSERT_TRUE(names.awaitWaiting("maker.held.test", 1, 5000));
    EXPECT_TRUE(lookup.isPending());
    EXPECT_FALSE(lookup.getAddress().isValid());
    // While pending, the failure text is empty rather than an error.
    EXPECT_EQ(lookup.getFailure(), "");
    names.answer("maker.held.test", 0x7F000002);
    ASSERT_TRUE(settle());
    EXPECT_EQ(lookup.getAddress(), NetworkAddress(0x7F000002, 65535));

    ASSERT_TRUE(lookup.start("gone.held.test"));
    // A refusal sets the failure text and logs exactly one error line naming the host.
    names.refuse("gone.held.test");
    ASSERT_TRUE(settle());
    EXPECT_FALSE(lookup.getAddress().isValid());
    EXPECT_EQ(lookup.getFailure(), "Name or service not known");
    EXPECT_EQ(log.errors(), std::vector<std::string>{
                                "E Host name 'gone.held.test' resolving failed: Name or service not known"});

    // A late answer to a lookup started over or given up reaches nobody.
    ASSERT_TRUE(lookup.start("late.held.test:1"));
    ASSERT_TRUE(names.awaitWaiting("late.held.test", 1, 5000));
    // Starting over with a dotted address finishes at once, and the late answer must not overwrite
    // it.
    EXPECT_TRUE(lookup.start("10.0.0.2:2"));
    names.answer("late.held.test", 0x7F000003);
    // Waiting for no held lookups ensures the late answer was delivered before the check, so the
    // check cannot pass merely by running early.
    ASSERT_TRUE(names.awaitWaiting("late.held.test", 0, 5000));
    EXPECT_EQ(lookup.getAddress(), NetworkAddress(0x0A000002, 2));
    ASSERT_TRUE(lookup.start("later.held.test:3"));
    ASSERT_TRUE(names.awaitWaiting("later.held.test", 1, 5000));
    // clear abandons a held lookup and returns the object to not started.
    lookup.clear();
    EXPECT_FALSE(lookup.isPending());
    EXPECT_FALSE(lookup.isStarted());
}

TEST(NetworkAddress, InvalidAddressesAreNeverEqual)
{
    NetworkAddress a, b;
    // Two default addresses compare unequal, so == and != hold only between valid addresses.
    EXPECT_FALSE(a == b);
    EXPECT_TRUE(a != b);
    EXPECT_EQ(a.toString(), "0.0.0.0:0");
    NetworkAddress c(1, 2), d(1, 2);
    EXPECT_TRUE(c == d);
    EXPECT_FALSE(c != d);
    // setInvalid makes c unequal to d although their numbers still match.
    c.setInvalid();
    EXPECT_TRUE(c != d);
}

TEST(UDPSocket, ExchangesDatagramsAndReportsTheirSender)
{
    brix::UDPSocket a, b;
    // b needs a known port to be sent to, while a opens on 0 and takes any free one.
    unsigned short portB = test::freeUdpPort();
    ASSERT_TRUE(a.open(0));
    ASSERT_TRUE(b.open(portB));
    unsigned char buffer[1024];
    unsigned int length = 0;
    // Nothing has arrived yet: receive returns false, and wait(0) returns false at once.
    EXPECT_FALSE(b.receive(buffer, sizeof(buffer), length));
    EXPECT_FALSE(b.wait(0));
    // No transmit address yet: refused quietly.
    EXPECT_FALSE(a.transmit(buffer, 1));

    a.setTransmitAddress(NetworkAddress(test::LOOPBACK, portB));
    const unsigned char hello[] = {'h', 'i'};
    ASSERT_TRUE(a.transmit(hello, sizeof(hello)));
    ASSERT_TRUE(b.wait(1000));
    ASSERT_TRUE(b.receive(buffer, sizeof(buffer), length));
    EXPECT_EQ(length, 2u);
    EXPECT_EQ(b.getRemoteAddress().getAddress(), test::LOOPBACK);

    // A datagram longer than the buffer is cut to it.
    unsigned char big[700] = {};
    ASSERT_TRUE(b.transmit(big, sizeof(big), b.getRemoteAddress()));
    ASSERT_TRUE(a.wait(1000));
    // length reports the 513 bytes kept, not the 700 the datagram held.
    ASSERT_TRUE(a.receive(buffer, 513, length));
    EXPECT_EQ(length, 513u);

    // Gives the local address the system would send from toward the target, which for loopback is
    // loopback; an invalid target gives an invalid result.
    NetworkAddress local = brix::UDPSocket::getLocalAddressTo(NetworkAddress(test::LOOPBACK, portB));
    EXPECT_EQ(local.getAddress(), test::LOOPBACK);
    EXPECT_FALSE(brix::UDPSocket::getLocalAddressTo(NetworkAddress()).isValid());

    a.close();
    // After close, both transmit and receive fail.
    EXPECT_FALSE(a.transmit(hello, sizeof(hello)));
    EXPECT_FALSE(a.receive(buffer, sizeof(buffer), length));
}

TEST(TCPSocket, ConnectsTransfersAndReceivesAllUntilClose)
{
    brix::TCPSocket listener;
    unsigned short port = test::freeLoopbackPort(SOCK_STREAM);
    ASSERT_TRUE(listener.listen(port));
    // With no client yet, accept returns nullptr at once rather than blocking.
    EXPECT_EQ(listener.accept(), nullptr);

    brix::TCPSocket client;
    ASSERT_TRUE(client.connect(NetworkAddress(test::LOOPBACK, port), 2000));
    EXPECT_TRUE(client.isConnected());
    std::unique_ptr<brix::TCPSocket> served;
    // accept is polled because it does not block, and the unique_ptr takes ownership of the socket
    // it returns.
    test::pollUntil([&] { served.reset(listener.accept()); }, [&] { return served != nullptr; }, 2000);
    ASSERT_NE(served, nullptr);
    EXPECT_EQ(served->getRemoteAddress().getAddress(), test::LOOPBACK);

    std::string text(5000, 'k');
    ASSERT_TRUE(served->transmit(reinterpret_cast<const unsigned char*>(text.data()),
                                 static_cast<unsigned int>(text.size())));
    // The server closes right after sending; receiveAll reads until that close, after which the
    // client reports not connected.
    served->close();
    std::string received;
    EXPECT_TRUE(client.receiveAll(received, 0, 2000, 5000));
    EXPECT_EQ(received, text);
    EXPECT_FALSE(client.isConnected());
}

TEST(TCPSocket, ReceiveAllStopsAtItsLimits)
{
    brix::TCPSocket listener;
    unsigned short port = test::freeLoopbackPort(SOCK_STREAM);
    ASSERT_TRUE(listener.listen(port));
    brix::TCPSocket client;
    ASSERT_TRUE(client.connect(NetworkAddress(test::LOOPBACK, port), 2000));
    std::unique_ptr<brix::TCPSocket> served;
    test::pollUntil([&] { served.reset(listener.accept()); }, [&] { return served != nullptr; }, 2000);
    ASSERT_NE(served, nullptr);

    // Silence: the idle time-out ends the wait.
    std::string out;
    EXPECT_FALSE(client.receiveAll(out, 0, 50, 0));

    std::string text(3000, 'x');
    served->transmit(reinterpret_cast<const unsigned char*>(text.data()),
                     static_cast<unsigned int>(text.size()));
    // With 3000 bytes waiting and 1000 given as the first limit, receiveAll returns false while
    // the sender is still open.
    EXPECT_FALSE(client.receiveAll(out, 1000, 500, 1000));

    brix::TCPSocket refused;
    // The fresh free port has no listener, so the connect is refused within 500; an invalid
    // address fails as well.
    EXPECT_FALSE(refused.connect(NetworkAddress(test::LOOPBACK, test::freeLoopbackPort(SOCK_STREAM)), 500));
    EXPECT_FALSE(refused.connect(NetworkAddress(), 500));
}
