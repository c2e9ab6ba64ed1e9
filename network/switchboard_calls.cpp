/*
 * Implements switchboard_calls by forwarding each call unchanged to the protocol library's
 * switchboard or notification server connection. It also converts request tags between 32-bit
 * integers and the opaque pointer the library carries. request_switchboard sends the tag through
 * tag_pointer, so tag_value turns the pointer on the library's answer back into the same integer.
 */
#include "network/switchboard_calls.h"

#include <cstdint>

namespace mslm {
namespace {

class library_calls final : public switchboard_calls {
public:
    state_t state(MSN::SwitchboardServerConnection& switchboard) override {
        return switchboard.connectionState();
    }
    void invite(MSN::SwitchboardServerConnection& switchboard, const MSN::Passport& who) override {
        switchboard.inviteUser(who);
    }
    int send_message(MSN::SwitchboardServerConnection& switchboard, const std::string& text) override {
        return switchboard.sendMessage(text);
    }
    void send_typing(MSN::SwitchboardServerConnection& switchboard) override {
        switchboard.sendTypingNotification();
    }
    void send_nudge(MSN::SwitchboardServerConnection& switchboard) override { switchboard.sendNudge(); }
    void close(MSN::SwitchboardServerConnection& switchboard) override { switchboard.disconnect(); }
    int invitation_error(const MSN::SwitchboardServerConnection& switchboard) override {
        return switchboard.invitationError();
    }
    void request_switchboard(MSN::NotificationServerConnection& ns, std::int32_t tag) override {
        ns.requestSwitchboardConnection(tag_pointer(tag));
    }
    void send_oim(MSN::NotificationServerConnection& ns, const MSN::Soap::OIM& message) override {
        ns.send_oim(message);
    }
};

} // namespace

std::unique_ptr<switchboard_calls> make_library_switchboard_calls() {
    return std::make_unique<library_calls>();
}

const void* tag_pointer(std::int32_t tag) {
    // The tag is widened through intptr_t to pointer size, so a negative tag such as -1
    // sign-extends, and the narrowing in tag_value gives -1 back.
    return reinterpret_cast<const void*>(static_cast<std::intptr_t>(tag));
}

std::int32_t tag_value(const void* tag) {
    return static_cast<std::int32_t>(reinterpret_cast<std::intptr_t>(tag));
}

} // namespace mslm
