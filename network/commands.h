#pragma once

#include "plugin/network_code.h"

#include <cstdint>

namespace mslm {

// Command codes kept in the "cmd" key of a command record.
constexpr std::uint32_t cmd_stus = fourcc("stus");  // own status, queue 0
constexpr std::uint32_t cmd_wats = fourcc("wats");  // personal message, queue 1
constexpr std::uint32_t cmd_xmsg = fourcc("xmsg");  // chat message, queue 1
constexpr std::uint32_t cmd_typi = fourcc("typi");  // typing notice, queue 1
constexpr std::uint32_t cmd_buzz = fourcc("buzz");  // nudge, queue 2

enum command_queue : int {
    status_queue = 0,
    chat_queue = 1,
    buzz_queue = 2,
};

// Pacing of the drains, in milliseconds.
constexpr std::uint32_t status_drain_period = 200;
constexpr std::uint32_t chat_drain_period = 500;

} // namespace mslm
