#pragma once
#include <string>

namespace test
{
// A name server the test holds in its hand: in this test program, host names ending in
// ".held.test" are looked up here instead of by the system's resolver, on whatever thread asks.
// Such a lookup waits until the test answers or refuses its name, or at most HOLD_LIMIT ms (then
// it fails as with a name server that never answers). Other names go to the system as ever.
class HeldLookups
{
public:
    static constexpr const char* SUFFIX = ".held.test";
    static constexpr unsigned int HOLD_LIMIT = 30000;

    // Forgets earlier answers; names are held until answered.
    HeldLookups();
    // Lets every lookup still waiting fail at once, and later ones too.
    ~HeldLookups();
    HeldLookups(const HeldLookups&) = delete;
    HeldLookups& operator=(const HeldLookups&) = delete;

    // From now on the lookups of name give this address (host byte order).
    void answer(const std::string& name, unsigned int address);
    // From now on the lookups of name fail as a name nobody knows.
    void refuse(const std::string& name);
    // Lookups of name waiting for an answer now.
    unsigned int waiting(const std::string& name) const;
    // Until exactly count lookups of name wait (0: all answered), at most timeoutMs.
    bool awaitWaiting(const std::string& name, unsigned int count, unsigned int timeoutMs) const;
};
} // namespace test
