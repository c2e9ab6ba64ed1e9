#pragma once

#include <cstdint>

namespace mslm {

// A four-character code as a 32-bit integer, the first character in the most significant byte.
constexpr std::uint32_t fourcc(const char (&c)[5]) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(c[0])) << 24 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(c[1])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(c[2])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(c[3]));
}

// The code this plugin registers and its accounts and networks answer: "mslm".
constexpr std::uint32_t network_code = fourcc("mslm");
static_assert(network_code == 0x6D736C6D);

} // namespace mslm
