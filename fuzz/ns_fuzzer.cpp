// A notification connection in the ready state fed arbitrary bytes from its server.
#include "peer.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    MSN::testing::SignedIn s;
    s.connect();
    MSN::testing::FakeCallbacks::Socket* ns = fuzz::socketTo(s.fake, MSN::testing::kNotification);
    if (ns == nullptr || s.fake.events.empty() || s.fake.events.back() != "connectionReady ns") std::abort();
    fuzz::play(s, *ns, std::string(reinterpret_cast<const char*>(data), size));
    return 0;
}
