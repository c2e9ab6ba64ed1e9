/*
 * Declares the call table the host uses on a network object: its host, network code, sign-in
 * state, status and whatsup text, and sending messages, typing notices and buzzes to a contact.
 * Each call answers a 32-bit code and hands values back through out-pointers. inetwork_msn adds
 * one option call after these slots.
 */
#pragma once

#include "host/contact.h"
#include "host/irefobj.h"
#include "host/network_host.h"

#include <cstdint>

namespace kel {

// Host status codes.
enum : std::int32_t {
    // The values set_status takes and get_status reports.
    status_offline = 0,
    status_online = 1,
    status_away = 2,
    status_busy = 3,
    status_invisible = 4,
};

// The host calls these slots in declaration order, so reordering or inserting a member here shifts
// every slot after it, including set_option.
class inetwork : public irefobj {
public:
    virtual std::int32_t get_host(inetwork_host** out) = 0;
    virtual std::int32_t get_network_code(std::uint32_t* out) = 0;
    virtual std::int32_t get_signed_in(std::int32_t* out) = 0;
    virtual std::int32_t set_status(std::int32_t status) = 0;
    virtual std::int32_t get_status(std::int32_t* out) = 0;
    virtual std::int32_t set_whatsup(char** text) = 0;
    virtual std::int32_t get_whatsup(char** out) = 0;
    virtual std::int32_t send_message(icontact* user, char** msg, std::int32_t tag,
                                      std::int32_t session_id) = 0;
    virtual std::int32_t send_typing(icontact* user, std::uint8_t stat, std::int32_t tag,
                                     std::int32_t session_id) = 0;
    virtual std::int32_t send_buzz(icontact* user, std::int32_t tag, std::int32_t session_id) = 0;

protected:
    ~inetwork() = default;
};

class inetwork_msn : public inetwork {
public:
    // Per-network options; this network has none and answers 5 (not supported).
    virtual std::int32_t set_option(std::int32_t option) = 0;

protected:
    ~inetwork_msn() = default;
};

} // namespace kel
