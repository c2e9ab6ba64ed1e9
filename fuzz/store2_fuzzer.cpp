// An offline-message store (Store2) response: the body read as the answer to a 500 (the faults:
// lock-key challenge, refused ticket, others) and as the answer to a 200.
#include "soap/oim.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string body(reinterpret_cast<const char*>(data), size);
    (void)MSN::parseStore2Response(500, body);
    (void)MSN::parseStore2Response(200, body);
    return 0;
}
