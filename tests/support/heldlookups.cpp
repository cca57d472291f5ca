/*
 * Takes over getaddrinfo for the whole test process: names ending in the held suffix are served
 * from one shared table, and all others pass to the next getaddrinfo found by the dynamic linker.
 * A held lookup registers itself as waiting and blocks on a condition variable until its name has
 * an entry, the table is closed, or HOLD_LIMIT runs out. A HeldLookups object opens the table on
 * construction and closes it on destruction; answer() and refuse() fill entries and wake every
 * waiter, and the waiting counts let a test see that a lookup is parked before it replies.
 */
#include "support/heldlookups.h"

#include <arpa/inet.h>
#include <dlfcn.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

namespace
{
struct TAnswer
{
    int error = 0;
    unsigned int address = 0;
};

struct TDesk
{
    std::mutex mutex;
    std::condition_variable answered;
    bool open = false;
    std::map<std::string, TAnswer> answers;
    std::map<std::string, unsigned int> waiting;
};

TDesk& desk()
{
    // Allocated once and never freed, so it outlives static destruction and any thread still
    // looking up at exit.
    static TDesk* instance = new TDesk;
    return *instance;
}

bool isHeld(const char* name)
{
    const size_t length = std::strlen(name);
    const size_t suffix = std::strlen(test::HeldLookups::SUFFIX);
    // The name must be longer than the suffix, so the suffix on its own is not held.
    return length > suffix && std::strcmp(name + length - suffix, test::HeldLookups::SUFFIX) == 0;
}

// One result in one block, as the system's freeaddrinfo frees it.
addrinfo* makeResult(unsigned int address)
{
    // One zeroed block holds the addrinfo with its sockaddr_in right behind it, so ai_next is null
    // and the port is 0.
    void* block = std::calloc(1, sizeof(addrinfo) + sizeof(sockaddr_in));
    addrinfo* info = static_cast<addrinfo*>(block);
    sockaddr_in* in = reinterpret_cast<sockaddr_in*>(info + 1);
    in->sin_family = AF_INET;
    in->sin_addr.s_addr = htonl(address);
    info->ai_family = AF_INET;
    info->ai_socktype = SOCK_STREAM;
    info->ai_addrlen = sizeof(sockaddr_in);
    info->ai_addr = reinterpret_cast<sockaddr*>(in);
    return info;
}

int lookUpHeld(const char* name, addrinfo** result)
{
    TDesk& d = desk();
    std::unique_lock<std::mutex> lock(d.mutex);
    // Counted before waiting and uncounted after, so awaitWaiting() sees a lookup only while it is
    // parked.
    ++d.waiting[name];
    const bool came = d.answered.wait_for(lock, std::chrono::milliseconds(test::HeldLookups::HOLD_LIMIT),
                                          [&] { return !d.open || d.answers.count(name) > 0; });
    --d.waiting[name];
    // Both a timeout and a closed table fail as a temporary failure, even when an answer is
    // present.
    if (!came || !d.open)
        return EAI_AGAIN;
    const TAnswer& answer = d.answers[name];
    // An error wins over an address, so refuse() after answer() makes the name fail.
    if (answer.error != 0)
        return answer.error;
    *result = makeResult(answer.address);
    return 0;
}
} // namespace

// Takes the place of the system's for the whole test program, the libraries' calls included.
extern "C" int getaddrinfo(const char* node, const char* service, const addrinfo* hints, addrinfo** result)
{
    if (node && isHeld(node))
        return lookUpHeld(node, result);
    typedef int (*Lookup)(const char*, const char*, const addrinfo*, addrinfo**);
    // Looked up once; RTLD_NEXT finds the next definition after this one, and without it every
    // lookup fails.
    static Lookup system = reinterpret_cast<Lookup>(dlsym(RTLD_NEXT, "getaddrinfo"));
    return system ? system(node, service, hints, result) : EAI_FAIL;
}

namespace test
{
// Only the answers are forgotten; counts of lookups still waiting stay.
HeldLookups::HeldLookups()
{
    TDesk& d = desk();
    std::lock_guard<std::mutex> lock(d.mutex);
    d.open = true;
    d.answers.clear();
}

// Waiters wake, see the table closed and fail; later held lookups fail at once, their predicate
// already true.
HeldLookups::~HeldLookups()
{
    TDesk& d = desk();
    std::lock_guard<std::mutex> lock(d.mutex);
    d.open = false;
    d.answered.notify_all();
}

void HeldLookups::answer(const std::string& name, unsigned int address)
{
    TDesk& d = desk();
    std::lock_guard<std::mutex> lock(d.mutex);
    d.answers[name].address = address;
    d.answered.notify_all();
}

void HeldLookups::refuse(const std::string& name)
{
    TDesk& d = desk();
    std::lock_guard<std::mutex> lock(d.mutex);
    d.answers[name].error = EAI_NONAME;
    d.answered.notify_all();
}

unsigned int HeldLookups::waiting(const std::string& name) const
{
    TDesk& d = desk();
    std::lock_guard<std::mutex> lock(d.mutex);
    auto found = d.waiting.find(name);
    return found == d.waiting.end() ? 0 : found->second;
}

// Checks every millisecond for an exact match, so more waiters than count also keeps it waiting.
bool HeldLookups::awaitWaiting(const std::string& name, unsigned int count, unsigned int timeoutMs) const
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (waiting(name) != count)
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}
} // namespace test
