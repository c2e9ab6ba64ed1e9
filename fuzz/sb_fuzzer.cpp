// A switchboard we were invited to, ready with two participants, fed arbitrary bytes from its
// server. The embedder's hooks act as the plugin does: a message, a typing notice and a nudge
// go out when a participant joins.
#include "peer.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

const char* const kSwitchboard = "sb.example:1865";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace MSN::testing;
    SignedIn s(dataFile("sb_ring_ns.msn"));
    s.fake.expect(kSwitchboard, parseScript(dataFile("sb_answer.msn")));
    s.fake.onBuddyJoined = [](MSN::SwitchboardServerConnection* sb, MSN::Passport) {
        sb->sendMessage("hello");
        sb->sendTypingNotification();
        sb->sendNudge();
    };
    s.connect();
    FakeCallbacks::Socket* sb = fuzz::socketTo(s.fake, kSwitchboard);
    const auto& boards = s.ns->switchboardConnections();
    if (sb == nullptr || boards.size() != 1 || boards.front()->connectionState() != MSN::SwitchboardServerConnection::SB_READY)
        std::abort();
    fuzz::play(s, *sb, std::string(reinterpret_cast<const char*>(data), size));
    return 0;
}
