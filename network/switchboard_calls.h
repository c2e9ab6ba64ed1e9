#pragma once

#include <msn/notificationserver.h>
#include <msn/soap.h>
#include <msn/switchboardserver.h>

#include <cstdint>
#include <memory>
#include <string>

namespace mslm {

// The calls conversations make into the protocol library, behind one interface so that tests can
// give a switchboard any state and record what went out.
class switchboard_calls {
public:
    using state_t = MSN::SwitchboardServerConnection::SwitchboardServerState;

    virtual ~switchboard_calls() = default;

    virtual state_t state(MSN::SwitchboardServerConnection& switchboard) = 0;
    virtual void invite(MSN::SwitchboardServerConnection& switchboard, const MSN::Passport& who) = 0;
    // The transaction id that the acknowledgement will name, or -1 when the message was refused.
    virtual int send_message(MSN::SwitchboardServerConnection& switchboard, const std::string& text) = 0;
    virtual void send_typing(MSN::SwitchboardServerConnection& switchboard) = 0;
    virtual void send_nudge(MSN::SwitchboardServerConnection& switchboard) = 0;
    virtual void close(MSN::SwitchboardServerConnection& switchboard) = 0;
    // The error code that answered the switchboard's last invitation, 0 when none did.
    virtual int invitation_error(const MSN::SwitchboardServerConnection& switchboard) = 0;
    virtual void request_switchboard(MSN::NotificationServerConnection& ns, std::int32_t tag) = 0;
    virtual void send_oim(MSN::NotificationServerConnection& ns, const MSN::Soap::OIM& message) = 0;
};

// The library itself.
std::unique_ptr<switchboard_calls> make_library_switchboard_calls();

// The tag of a switchboard request as the library carries it, and back.
const void* tag_pointer(std::int32_t tag);
std::int32_t tag_value(const void* tag);

} // namespace mslm
