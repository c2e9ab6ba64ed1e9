// What the connection fuzzers share: a notification connection signed in against the fake peer
// (the sign-in scripts and service fixtures of tests/msn/data), server bytes played into one of
// its sockets, and the checks every run ends with.
#pragma once

#include "ns_fixture.h"

#include <cstddef>
#include <cstdlib>
#include <string>

namespace fuzz {

// The socket the client opened to `endpoint` most recently, or null.
inline MSN::testing::FakeCallbacks::Socket* socketTo(MSN::testing::FakeCallbacks& fake, const std::string& endpoint)
{
    for (auto it = fake.sockets.rbegin(); it != fake.sockets.rend(); ++it)
        if ((*it)->endpoint == endpoint) return it->get();
    return nullptr;
}

// Server bytes on `socket`, then the server's close; then the notification connection is
// destroyed. Every socket the client opened must end closed exactly once.
inline void play(MSN::testing::SignedIn& s, MSN::testing::FakeCallbacks::Socket& socket, const std::string& bytes)
{
    socket.inbox += bytes;
    s.fake.pump(*s.ns);
    socket.peerClosed = true;
    s.fake.pump(*s.ns);
    s.ns.reset();
    if (!s.fake.socketBalance().empty()) std::abort();
}

}  // namespace fuzz
