// Switchboards on top of a signed-in notification connection: one asked for with XFR SB
// (sb_transfer_ns.msn, sb_signin.msn) or one we were invited to (sb_ring_ns.msn, sb_answer.msn).
#pragma once

#include "ns_fixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace MSN::testing {

inline const char* const kSwitchboard = "sb.example:1865";

// A tag value as requestSwitchboardConnection takes it.
inline const void* tagOf(std::uintptr_t n) { return reinterpret_cast<const void*>(n); }

struct Switchboards {
    SignedIn s;

    // `nsMore` goes on after the sign-in; each entry of `sbScripts` plays one switchboard
    // connection, in the order they are made.
    // connection, in the order they are made. `setup` runs before the connection starts (hooks).
    Switchboards(const std::string& nsMore, const std::vector<std::string>& sbScripts,
                 const std::function<void(FakeCallbacks&)>& setup = {})
        : s(nsMore)
    {
        for (const std::string& text : sbScripts) s.fake.expect(kSwitchboard, parseScript(text));
        if (setup) setup(s.fake);
        s.connect();
    }

    FakeCallbacks& fake() { return s.fake; }
    MSN::NotificationServerConnection& ns() { return *s.ns; }

    // The events after connectionReady.
    std::vector<std::string> events() const
    {
        std::vector<std::string> all = s.fake.events;
        std::size_t skip = std::min(all.size(), signInEvents().size());
        return std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(skip), all.end());
    }

    MSN::SwitchboardServerConnection* only()
    {
        const auto& list = s.ns->switchboardConnections();
        return list.size() == 1 ? list.front() : nullptr;
    }

    void pump() { s.fake.pump(*s.ns); }
};

// Scripts: data files and inline steps joined.
inline std::string script(std::initializer_list<std::string> parts)
{
    std::string out;
    for (const std::string& p : parts) out += p + "\n";
    return out;
}

}  // namespace MSN::testing
