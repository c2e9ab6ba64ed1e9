// A token service response body (RequestSecurityTokenResponseCollection or a fault).
#include "soap/token.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    MSN::TokenResult result = MSN::parseTokenResponse(std::string(reinterpret_cast<const char*>(data), size));
    (void)result;
    return 0;
}
