// A FindMembership response body (memberships of the allow, block, reverse and pending lists).
#include "soap/addressbook.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    MSN::MembershipResult result = MSN::parseFindMembership(std::string(reinterpret_cast<const char*>(data), size));
    (void)result;
    return 0;
}
