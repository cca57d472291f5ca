#pragma once
#include "toolkit/thread.h"

#include <arpa/inet.h>
#include <atomic>
#include <cstdio>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace test
{
// Runs step() until done() holds, at most timeoutMs and maxRounds rounds, sleeping sleepMs
// between rounds. Returns done().
template <typename Step, typename Done>
bool pollUntil(Step step, Done done, unsigned int timeoutMs, unsigned int sleepMs = 1,
               unsigned int maxRounds = 200000)
{
    unsigned int start = brix::Thread::timer();
    for (unsigned int round = 0; round < maxRounds; ++round)
    {
        step();
        if (done())
            return true;
        if (brix::Thread::timer() - start > timeoutMs)
            break;
        brix::Thread::sleep(sleepMs);
    }
    return done();
}

// Runs step() for about the given time, at most maxRounds rounds.
template <typename Step> void pollFor(Step step, unsigned int milliseconds, unsigned int sleepMs = 1)
{
    pollUntil(
        step, [] { return false; }, milliseconds, sleepMs);
}

// Binds a socket of the given type to 127.0.0.1 and the port (0: any), and closes it again.
// Returns the port it was bound to, or 0 when that port is taken.
inline unsigned short tryLoopbackPort(int type, unsigned short port)
{
    int handle = socket(AF_INET, type, 0);
    sockaddr_in local = {};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    local.sin_port = htons(port);
    socklen_t size = sizeof(local);
    const bool bound = bind(handle, reinterpret_cast<sockaddr*>(&local), sizeof(local)) == 0 &&
                       getsockname(handle, reinterpret_cast<sockaddr*>(&local), &size) == 0;
    close(handle);
    return bound ? ntohs(local.sin_port) : 0;
}

// A port of the given socket type (SOCK_DGRAM or SOCK_STREAM) on 127.0.0.1 that is free now and
// that nothing else should take before the test opens it. Ports come from below the system's
// ephemeral range, so that no socket any test binds to port 0 takes one between the moment it is
// chosen here and the moment it is opened; and each process walks that range from its own place,
// so that tests run side by side do not choose the same ones.
inline unsigned short freeLoopbackPort(int type)
{
    static std::atomic<unsigned int> taken{0};
    unsigned int ephemeral = 32768;
    if (std::FILE* range = std::fopen("/proc/sys/net/ipv4/ip_local_port_range", "r"))
    {
        if (std::fscanf(range, "%u", &ephemeral) != 1)
            ephemeral = 32768;
        std::fclose(range);
    }
    const unsigned int first = 10000;
    const unsigned int span = ephemeral > first + 1000 ? ephemeral - first : 0;
    const unsigned int start = static_cast<unsigned int>(getpid()) * 2654435761u;
    for (unsigned int attempt = 0; attempt < span; ++attempt)
        if (unsigned short port =
                tryLoopbackPort(type, static_cast<unsigned short>(first + (start + taken++) % span)))
            return port;
    // No room below the ephemeral range on this system: let it choose.
    return tryLoopbackPort(type, 0);
}

inline unsigned short freeUdpPort()
{
    return freeLoopbackPort(SOCK_DGRAM);
}

// 127.0.0.1 in host byte order.
const unsigned int LOOPBACK = 0x7F000001;
} // namespace test
