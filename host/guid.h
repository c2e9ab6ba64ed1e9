#pragma once

#include <cstdint>

namespace kel {

struct guid_t {
    std::uint32_t data1;
    std::uint16_t data2;
    std::uint16_t data3;
    std::uint8_t data4[8];
};

// The host's GUID: 16 bytes, laid out like the Windows GUID it passes by reference.
static_assert(sizeof(guid_t) == 16 && alignof(guid_t) == 4);

constexpr bool operator==(const guid_t& a, const guid_t& b) {
    if (a.data1 != b.data1 || a.data2 != b.data2 || a.data3 != b.data3)
        return false;
    for (int i = 0; i < 8; ++i)
        if (a.data4[i] != b.data4[i])
            return false;
    return true;
}
constexpr bool operator!=(const guid_t& a, const guid_t& b) { return !(a == b); }

// {5F0799DC-9E76-42EA-AA91-103EAF89A150}
constexpr guid_t iid_plugin_registry{
    0x5F0799DC, 0x9E76, 0x42EA, {0xAA, 0x91, 0x10, 0x3E, 0xAF, 0x89, 0xA1, 0x50}};
// {2340F054-8E7E-4D2F-8E33-1630C44BB32D}
constexpr guid_t iid_contact_store{
    0x2340F054, 0x8E7E, 0x4D2F, {0x8E, 0x33, 0x16, 0x30, 0xC4, 0x4B, 0xB3, 0x2D}};

} // namespace kel
