// An ABFindAll response body (contacts, groups, the own display name).
#include "soap/addressbook.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    MSN::AddressBookResult result = MSN::parseABFindAll(std::string(reinterpret_cast<const char*>(data), size));
    (void)result;
    return 0;
}
